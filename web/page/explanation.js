// The explanation of a grouping as a tree that opens step by step: the
// document POST /v1/explain answers ({"Explain": {"Version", "Level"},
// "Response": {...}, "Trace": [events]}), each event {"Kind", its fields,
// "Row" and "Entry" when it names table rows ({"Table", "Line", "Keys"}),
// "Events": [the events under it]}. An event with events under it is a
// <details> (the records open, the rest closed), so the tree is read one step
// at a time; each table row it names is shown with its table, its line and
// its key fields. Every text is set as text.

/* global CasemixCharts */

// The texts of the steps and decisions, by the names the trace gives them;
// a name not here is shown as it stands.
const kStepTexts = {
  InputChecks: 'input checks',
  Durations: 'durations net of critical care, rehabilitation and palliative care days',
  DiagnosisCC: 'diagnoses the complication rules read',
  Combination: 'procedure combinations',
  Unbundling: 'unbundled HRGs',
  PalliativeCare: 'specialist palliative care',
  TraumaChapter: 'trauma chapter',
  BurnsChapter: 'burns chapter',
  ProcedureChapter: 'procedure chapter',
  ExceptionChapter: 'global exception chapter',
  DiagnosisChapter: 'diagnosis chapter',
  ChooseHrg: 'choice of the HRG among the candidates',
  Pbc: 'PBC category',
  EpisodeOutcome: 'outcome of the episode',
  SpellChecks: 'spell checks',
  SpellOutputs: 'spell items from the one episode',
  SpellProcedures: 'spell procedure list',
  SpellGrouping: 'dominant episode and spell items',
  RepeatedErrors: 'coding errors the episodes report already',
  AdmissionClassification: 'admission classification',
  Bp: 'BP code',
  SpellOutcome: 'outcome of the spell',
  AccDays: 'organ support days',
  UnitFunction: 'unit function',
  CriticalCareDays: 'length of the period and the consistency flag',
  ActivityCodes: 'activity codes of the day',
  DischargeMethod: 'discharge method of the day',
  WeightBand: 'weight band',
  DayHrg: 'HRG of the day',
  ArrivedCodes: 'procedures as they arrived',
  HrgSelection: 'choice of the HRG',
  AlternativeHrg: 'alternative HRG',
  Pairs: 'investigation and treatment pairs',
  PatientGroup: 'patient group',
  VirusMarkers: 'blood-borne virus markers',
  Modality: 'renal modality',
};

const kDecisionTexts = {
  NetDuration: 'net duration', LeftOut: 'left out', Combined: 'combined', Deleted: 'codes used up',
  Unbundled: 'unbundled HRG', PalliativeHrg: 'palliative care HRG', DominantProcedure: 'dominant procedure',
  DominantTraumaProcedure: 'dominant trauma procedure', Candidate: 'candidate', ChosenHrg: 'HRG',
  Category: 'category', Grouped: 'grouped', Failed: 'failed', DominantEpisode: 'dominant episode',
  Classified: 'classified', BpCode: 'BP code', Days: 'days', Flagged: 'flagged',
  DominantCode: 'dominant activity code', CodeAdded: 'activity code added', CodeBlanked: 'activity code blanked',
  LongRun: 'long run', Route: 'route', PairKept: 'pair kept', Replaced: 'replaced', NotReplaced: 'not replaced',
  Defaulted: 'defaulted',
};

// The members of an event that are not fields of its line.
const kStructure = new Set(['Kind', 'Events', 'Row', 'Entry']);

function element(name, attributes, text) {
  return CasemixCharts.element(name, attributes, text);
}

function valueText(value) {
  if (Array.isArray(value)) {
    return value.length === 0 ? '(none)' : value.map((element) => (element === '' ? '(empty)' : String(element)))
      .join(' | ');
  }
  if (typeof value === 'boolean') return value ? 'yes' : 'no';
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return value === '' ? '(empty)' : String(value);
}

// The heading of an event: what it is about, then its other fields.
function headline(event) {
  const parts = [];
  const used = new Set();
  const take = (name) => {
    used.add(name);
    return event[name];
  };
  switch (event.Kind) {
    case 'record': {
      const what = take('Record');
      const number = take('Episode');
      const id = take('Id');
      const name = what === 'spell' ? 'Spell' : what === 'episode' ? 'Episode' : valueText(what) || 'Record';
      parts.push(name + (number !== undefined ? ` ${valueText(number)}` : '') +
                 (id !== undefined ? ` (Id ${valueText(id)})` : ''));
      break;
    }
    case 'step': {
      const step = take('Step');
      parts.push(kStepTexts[step] ? `${kStepTexts[step]} (${step})` : valueText(step));
      break;
    }
    case 'decision': {
      const decision = take('Decision');
      const value = take('Value');
      parts.push((kDecisionTexts[decision] || valueText(decision)) +
                 (value !== undefined ? `: ${valueText(value)}` : ''));
      break;
    }
    case 'item':
    case 'check': {
      const item = take('Item');
      if (event.Value !== undefined) parts.push(`${valueText(item)} = ${valueText(take('Value'))}`);
      else parts.push(valueText(item));
      if (event.Was !== undefined) parts.push(`(was ${valueText(take('Was'))})`);
      break;
    }
    case 'lookup':
      parts.push(`${valueText(take('Chapter'))} / ${valueText(take('Field'))} = ${valueText(take('Value'))}`);
      break;
    case 'gate':
      parts.push(`gate ${valueText(take('Rule'))}`);
      break;
    case 'row':
      parts.push(`${valueText(take('HRG'))} if ${valueText(take('Rule'))}`);
      break;
    case 'condition':
      parts.push(`${valueText(take('Condition'))} of ${valueText(take('Rule'))}`);
      break;
    case 'selected':
      parts.push(valueText(take('HRG')));
      break;
    case 'outcome': {
      const what = take('Record');
      const number = take('Episode');
      const id = take('Id');
      parts.push((what === 'spell' ? 'spell' : `episode${number !== undefined ? ' ' + valueText(number) : ''}`) +
                 (id !== undefined ? ` (Id ${valueText(id)})` : '') + ':');
      if (event.HRG !== undefined) parts.push(`HRG ${valueText(take('HRG'))}`);
      if (typeof event.Success === 'boolean') parts.push(`Success ${String(take('Success'))}`);
      break;
    }
    default:
      break;
  }
  const fields = [];
  for (const [name, value] of Object.entries(event)) {
    if (kStructure.has(name) || used.has(name)) continue;
    fields.push([name, value]);
  }
  return { title: parts.join(' '), fields };
}

function rowBox(label, row) {
  const box = element('div', { class: 'table-row', 'data-table': row.Table, 'data-line': String(row.Line) });
  box.append(element('span', { class: 'where' }, `${label}: ${row.Table || '(table)'}, line ${row.Line}`));
  const keys = row.Keys && typeof row.Keys === 'object' ? Object.entries(row.Keys) : [];
  if (keys.length > 0) {
    const list = element('dl', { class: 'keys' });
    for (const [name, value] of keys) list.append(element('dt', {}, name), element('dd', {}, valueText(value)));
    box.append(list);
  }
  return box;
}

function eventLine(event) {
  const line = element('span', { class: 'event-line' });
  const kind = typeof event.Kind === 'string' ? event.Kind : 'event';
  line.append(element('span', { class: `event-kind kind-${kind.replace(/[^a-z]/g, '')}` }, kind));
  const { title, fields } = headline(event);
  if (title) line.append(element('strong', {}, title), ' ');
  for (const [name, value] of fields) {
    if (name === 'Because') {
      line.append(element('span', { class: 'because' }, `because ${valueText(value)}`), ' ');
      continue;
    }
    if (name === 'Held' && typeof value === 'boolean') {
      line.append(element('span', { class: `held ${value}` }, value ? 'held' : 'did not hold'), ' ');
      continue;
    }
    line.append(element('span', { class: 'field-name' }, `${name} `),
                element('span', { class: 'field-value' }, valueText(value)), ' ');
  }
  return line;
}

function eventItem(event, depth) {
  const item = element('li', { 'data-kind': String(event.Kind) });
  const children = Array.isArray(event.Events) ? event.Events : [];
  const rows = [];
  if (event.Row && typeof event.Row === 'object') rows.push(rowBox('Row', event.Row));
  if (event.Entry && typeof event.Entry === 'object') rows.push(rowBox('Entry', event.Entry));
  if (children.length === 0 && rows.length === 0) {
    item.classList.add('leaf');
    item.append(eventLine(event));
    return item;
  }
  const details = element('details');
  if (event.Kind === 'record' && depth === 0) details.open = true;
  const summary = element('summary');
  summary.append(eventLine(event));
  if (children.length > 0) {
    summary.append(element('span', { class: 'muted' },
                           ` (${children.length === 1 ? '1 event' : `${children.length} events`})`));
  }
  details.append(summary, ...rows);
  if (children.length > 0) details.append(eventList(children, depth + 1));
  item.append(details);
  return item;
}

function eventList(events, depth) {
  const list = element('ul', { class: 'trace' });
  if (depth === 0) list.setAttribute('id', 'explanation-tree');
  for (const event of events) {
    if (event && typeof event === 'object') list.append(eventItem(event, depth));
  }
  return list;
}

// The explanation of `document` as nodes: a line on what it holds, buttons
// that open or close the whole tree, the tree.
export function renderExplanation(document) {
  const box = element('div');
  const explain = document?.Explain || {};
  const trace = Array.isArray(document?.Trace) ? document.Trace : [];
  if (explain.Version !== undefined && explain.Version !== '1') {
    box.append(element('p', { class: 'remarks' }, `The service explains in version ${explain.Version} of the ` +
                                                  'explanation; this page reads version 1, and shows what it can.'));
  }
  if (trace.length === 0) {
    box.append(element('p', {}, 'The grouping left nothing to explain: the request did not reach a mode (see ' +
                                'the answer for why).'));
    return box;
  }
  box.append(element('p', { class: 'muted' },
                      `Level: ${explain.Level === 'all' ? 'every condition evaluated' : 'the decisions'}. ` +
                      'Open an entry to see the steps under it; each table row is named by its table, its line ' +
                      'in the deciphered table and its key fields.'));
  const tools = element('div', { class: 'tree-tools' });
  const tree = eventList(trace, 0);
  const openAll = element('button', { type: 'button', class: 'small', id: 'explanation-open-all' }, 'Open every step');
  openAll.addEventListener('click', () => {
    for (const details of tree.querySelectorAll('details')) details.open = true;
  });
  const closeAll = element('button', { type: 'button', class: 'small', id: 'explanation-close-all' }, 'Close every step');
  closeAll.addEventListener('click', () => {
    for (const details of tree.querySelectorAll('details')) details.open = false;
  });
  tools.append(openAll, closeAll);
  box.append(tools, tree);
  return box;
}
