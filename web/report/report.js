// Draws a report from its data document (the JSON in #report-data, written
// by the casemix program): a grouping run ("Kind": "group") or a comparison
// of two reference sets ("Kind": "comparison"). Every figure shown comes
// from that document; nothing is fetched.
'use strict';

(() => {
  const { element, formatCount, share, barChart, stackedBar, heatMap, table } = CasemixCharts;

  // The counts of a run's summary, in words. Counts the program adds later
  // are shown under their own name.
  const kCountLabels = {
    RecordsRead: 'Records read',
    RecordsWritten: 'Records written',
    RecordsCompared: 'Records compared',
    RecordsUnchanged: 'Records unchanged',
    RecordsChanged: 'Records changed',
    Spells: 'Spells',
    SpellsGrouped: 'Spells grouped',
    SpellsWithoutHRG: 'Spells answered without an HRG (Success true, no HRG; not grouped)',
    SpellsFailed: 'Spells failed',
    SpellsUnchanged: 'Spells unchanged',
    SpellsChanged: 'Spells changed',
    Episodes: 'Episodes',
    EpisodesGrouped: 'Episodes grouped',
    EpisodesWithoutHRG: 'Episodes answered without an HRG (Success true, no HRG; not grouped)',
    EpisodesFailed: 'Episodes failed',
    EpisodesUnchanged: 'Episodes unchanged',
    EpisodesChanged: 'Episodes changed',
    UnusableRequests: 'Unusable requests (answered {})',
    DamagedRows: 'Damaged rows (wrong width or broken quoting; their spells not grouped)',
    LongLines: 'Lines over the line limit',
    BlankLines: 'Blank lines (skipped)',
    SplitSpells: 'Split spells (rows of an earlier spell, not next to it; failed)',
    SpellsOverModeLimit: 'Spells of more episodes than their mode takes (each episode grouped alike)',
  };
  // Members of a summary that are not counts of records.
  const kNotCounts = new Set(['Seconds', 'Threads']);
  // How many HRGs the bar charts show; the tables below them list all.
  const kChartBars = 20;
  // How many movements a comparison lists as the largest.
  const kLargestMovements = 10;

  function section(id, heading) {
    const node = element('section', { id, 'aria-labelledby': id + '-heading' });
    node.append(element('h2', { id: id + '-heading' }, heading));
    return node;
  }

  function plural(count, one, many) {
    return formatCount(count) + ' ' + (count === 1 ? one : many);
  }

  function hrgText(hrg) {
    return hrg === '' ? '(no HRG)' : hrg;
  }

  function countsOf(summary) {
    return Object.entries(summary).filter(([key, value]) =>
      typeof value === 'number' && !kNotCounts.has(key));
  }

  // The run's own remarks: why its outputs cannot be stood behind, warnings
  // on its counts, notes on its input.
  function remarks(data) {
    const nodes = [];
    if (data.Untrusted) {
      const alert = element('div', { class: 'alert', role: 'alert', id: 'untrusted' });
      alert.append(element('strong', {}, 'The outputs are not what was asked for: '),
                   element('span', {}, data.Untrusted));
      nodes.push(alert);
    }
    const lines = [...(data.Warnings || []).map((text) => ['warning', text]),
                   ...(data.Notes || []).map((text) => ['note', text])];
    if (lines.length > 0) {
      const list = element('ul', { class: 'remarks', id: 'remarks' });
      for (const [kind, text] of lines) {
        const item = element('li', { class: kind });
        item.append(element('strong', {}, kind === 'warning' ? 'Warning: ' : 'Note: '),
                    element('span', {}, text));
        list.append(item);
      }
      nodes.push(list);
    }
    return nodes;
  }

  function countsTable(summary, id) {
    const rows = countsOf(summary).map(([key, value]) => {
      const tr = element('tr', { class: value === 0 ? 'zero' : undefined });
      tr.append(element('th', { scope: 'row' }, kCountLabels[key] || key),
                element('td', { class: 'num', 'data-count': key }, formatCount(value)));
      return tr;
    });
    const wrapper = element('div', { class: 'table-scroll' });
    const node = element('table', { id, class: 'counts' });
    node.append(element('caption', {}, 'Every count of the summary'));
    const body = element('tbody');
    body.append(...rows);
    node.append(body);
    wrapper.append(node);
    return wrapper;
  }

  // What became of the spells or episodes (`unit`) of `counts`: grouped,
  // answered without an HRG, failed. `prefix` goes before each count's name
  // where two sets are shown side by side ("Old.", "New.").
  function outcomeBar(counts, unit, caption, id, prefix = '') {
    const part = (name, label, kind) =>
      ({ key: prefix + unit + name, label, value: counts[unit + name] || 0, kind });
    return stackedBar([part('Grouped', 'grouped', 'good'),
                       part('WithoutHRG', 'answered without an HRG', 'middling'),
                       part('Failed', 'failed', 'bad')],
                      { caption: caption + ': ' + formatCount(counts[unit] || 0), id });
  }

  // Sums `entries` by `key`, largest first, ties by name.
  function totalsBy(entries, key) {
    const totals = new Map();
    for (const entry of entries) totals.set(entry[key], (totals.get(entry[key]) || 0) + entry.Count);
    return [...totals].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  }

  function details(summaryText, ...content) {
    const node = element('details');
    node.append(element('summary', {}, summaryText), ...content);
    return node;
  }

  function errorsSection(errors) {
    const node = section('errors', 'Errors');
    const total = errors.reduce((sum, entry) => sum + entry.Count, 0);
    node.append(element('p', {}, total === 0
      ? 'No record had an error.'
      : plural(total, 'error', 'errors') + ' over the spells and episodes, by message and by the field they name.'));
    if (total === 0) return node;
    const grid = element('div', { class: 'two-columns' });
    const byMessage = totalsBy(errors, 'Message');
    const byField = totalsBy(errors, 'Field');
    grid.append(barChart(byMessage.map(([label, value]) => ({ label, value })),
                         { caption: 'By message', total, id: 'errors-by-message' }),
                barChart(byField.map(([label, value]) => ({ label, value })),
                         { caption: 'By field', total, id: 'errors-by-field' }));
    node.append(grid);
    node.append(details('Every field and message (' + formatCount(errors.length) + ')',
      table(['Field', 'Message', 'Count'],
            errors.map((entry) => [entry.Field, entry.Message, { text: formatCount(entry.Count), value: entry.Count }]),
            { id: 'errors-table', numeric: [2] })));
    return node;
  }

  function hrgSection(hrgs, unitText) {
    const node = section('hrgs', 'HRG distribution');
    const total = hrgs.reduce((sum, entry) => sum + entry.Count, 0);
    node.append(element('p', {}, hrgs.length === 0
      ? 'No HRG was assigned.'
      : plural(hrgs.length, 'HRG', 'HRGs') + ', counted ' + plural(total, 'time', 'times') + ': ' + unitText + '.'));
    if (hrgs.length === 0) return node;
    const shown = hrgs.slice(0, kChartBars);
    node.append(barChart(shown.map((entry) => ({ label: entry.HRG, value: entry.Count })), {
      caption: hrgs.length > shown.length
        ? 'The ' + shown.length + ' most frequent HRGs of ' + formatCount(hrgs.length)
        : 'Every HRG, most frequent first',
      total, id: 'hrg-chart' }));
    node.append(details('Every HRG (' + formatCount(hrgs.length) + ')',
      table(['HRG', 'Count', 'Share'],
            hrgs.map((entry) => [entry.HRG, { text: formatCount(entry.Count), value: entry.Count },
                                 share(entry.Count, total)]),
            { id: 'hrg-table', numeric: [1, 2] })));
    return node;
  }

  function definitionList(pairs, id) {
    const list = element('dl', { class: 'facts', id });
    for (const [term, value] of pairs) {
      if (value === undefined || value === null || value === '') continue;
      list.append(element('dt', {}, term), element('dd', {}, value));
    }
    return list;
  }

  function optionsText(options) {
    return Object.entries(options || {}).map(([key, value]) =>
      key + ': ' + (Array.isArray(value) ? value.join(', ') : String(value))).join('; ');
  }

  function manifestSection(data) {
    const node = section('manifest', 'Manifest');
    const manifest = data.Manifest;
    if (!manifest) {
      node.append(element('p', { id: 'no-manifest' },
        data.NoManifest || 'The run wrote no manifest: its outputs went to standard output or a device.'));
      return node;
    }
    node.append(element('p', {}, 'What produced the outputs, as the run recorded it in ' +
                                  (data.ManifestFile || 'its manifest') + '.'));
    // A comparison's manifest names two sets, a grouping's one.
    const sets = manifest.OldReference
      ? [['Old reference', manifest.OldReference || {}], ['New reference', manifest.NewReference || {}]]
      : [['Reference', manifest.Reference || {}]];
    const input = manifest.Input || {};
    node.append(definitionList([
      ['Run', manifest.Run],
      ['Program', manifest.Program && manifest.Program.Name + ' ' + manifest.Program.Version],
      ['Plug-in', manifest.Plugin &&
        manifest.Plugin.Name + ' ' + manifest.Plugin.Version + ' (interface ' + manifest.Plugin.Interface + ')'],
      ['Started', manifest.Started],
      ['Ended', manifest.Ended],
      ['Input', input.Name],
      ['Input size', input.Size !== undefined ? formatCount(input.Size) + ' bytes' : undefined],
      ['Input SHA-256', input.SHA256],
      ['Format', manifest.Format],
      ['Mode', manifest.Mode],
      ['Options', optionsText(manifest.Options)],
      ['Threads', manifest.Threads !== undefined ? String(manifest.Threads) : undefined],
      ...sets.flatMap(([name, reference]) => [[name + ' folder', reference.Folder],
                                              [name + ' set', reference.SetId]]),
    ], 'manifest-facts'));
    sets.forEach(([name, reference], index) => {
      if (!Array.isArray(reference.Tables)) return;
      node.append(table(['Table', 'Size', 'Rows', 'SHA-256'],
        reference.Tables.map((t) => [t.File, { text: formatCount(t.Size), value: t.Size },
                                     { text: formatCount(t.Rows), value: t.Rows }, t.SHA256]),
        { caption: name + ' tables', id: index === 0 ? 'manifest-tables' : 'manifest-tables-' + index,
          numeric: [1, 2] }));
    });
    if (Array.isArray(manifest.Outputs)) {
      node.append(table(['Output', 'Size', 'SHA-256'],
        manifest.Outputs.map((o) => [o.File, { text: formatCount(o.Size), value: o.Size }, o.SHA256]),
        { caption: 'Outputs', id: 'manifest-outputs', numeric: [1] }));
    }
    node.append(details('The manifest as written',
      element('pre', { class: 'raw', id: 'manifest-raw' }, JSON.stringify(manifest, null, 2))));
    return node;
  }

  function timeLine(summary) {
    const seconds = summary.Seconds || 0;
    const read = summary.RecordsRead || 0;
    return 'Time: ' + seconds.toFixed(3) + ' s, ' +
      formatCount(seconds > 0 ? Math.round(read / seconds) : 0) + ' records per second, ' +
      (summary.Threads === 1 ? '1 thread' : (summary.Threads || 0) + ' threads') + '.';
  }

  function inputLine(summary) {
    return summary.Input + ' (' + summary.Format + (summary.Mode ? ', mode ' + summary.Mode : '') + ')';
  }

  function navigation(entries) {
    const nav = element('nav', { 'aria-label': 'Sections' });
    const list = element('ul');
    for (const [id, text] of entries) {
      const item = element('li');
      item.append(element('a', { href: '#' + id }, text));
      list.append(item);
    }
    nav.append(list);
    return nav;
  }

  function wrongTypesSection(wrongTypes) {
    if (!wrongTypes || wrongTypes.length === 0) return null;
    const node = section('wrong-types', 'Values of the wrong JSON type');
    node.append(element('p', {}, 'The grouper passed over these values: a request gave them in another JSON type than text.'));
    node.append(table(['Value', 'Count'],
      wrongTypes.map((entry) => [entry.Value, { text: formatCount(entry.Count), value: entry.Count }]),
      { id: 'wrong-types-table', numeric: [1] }));
    return node;
  }

  function renderGroup(data, root) {
    const summary = data.Summary || {};
    document.getElementById('subtitle').textContent =
      'Grouping of ' + inputLine(summary) + ', written ' + (data.Generated || '');
    root.append(navigation([['counts', 'Counts'], ['hrgs', 'HRGs'], ['errors', 'Errors'],
                            ['manifest', 'Manifest']]));
    root.append(...remarks(data));

    const counts = section('counts', 'Counts');
    const cards = element('div', { class: 'two-columns' });
    cards.append(outcomeBar(summary, 'Spells', 'Spells', 'spells-outcome'),
                 outcomeBar(summary, 'Episodes', 'Episodes', 'episodes-outcome'));
    counts.append(element('p', { class: 'lead' },
      formatCount(summary.RecordsRead || 0) + ' records read, ' +
      formatCount(summary.RecordsWritten || 0) + ' written.'));
    counts.append(cards, countsTable(summary, 'counts-table'), element('p', { class: 'muted', id: 'time' }, timeLine(summary)));
    root.append(counts);

    root.append(hrgSection(data.HRGs || [], 'each spell\'s HRG where the mode writes one for the spell, otherwise each episode\'s'));
    root.append(errorsSection(data.Errors || []));
    const wrong = wrongTypesSection(data.WrongTypes);
    if (wrong) root.append(wrong);
    root.append(manifestSection(data));
  }

  // A comparison: what each set made of the same records, the migration
  // matrix of each mode as a heat map, the largest movements and the
  // changed records of each movement.
  function renderComparison(data, root) {
    const summary = data.Summary || {};
    const oldSet = summary.Old || {};
    const newSet = summary.New || {};
    document.getElementById('subtitle').textContent =
      'Comparison of ' + (oldSet.Reference || 'the old set') + ' and ' + (newSet.Reference || 'the new set') +
      ' over ' + inputLine(summary) + ', written ' + (data.Generated || '');
    root.append(navigation([['counts', 'Counts'], ['matrix', 'Migration matrix'],
                            ['movements', 'Largest movements'], ['changes', 'Changed records'],
                            ['manifest', 'Manifest']]));
    root.append(...remarks(data));

    const modes = data.Modes || [];
    const spellUnit = new Map(modes.map((mode) => [mode.Mode, Boolean(mode.SpellHRG)]));
    const changed = data.Changed || [];
    // Every pair of HRGs, with the records that moved along it.
    const migrations = (data.Migrations || []).map((entry, index) => ({
      ...entry, index, unitSpells: spellUnit.get(entry.Mode) || false,
      count: spellUnit.get(entry.Mode) ? entry.Spells || 0 : entry.Episodes || 0,
    }));
    const anchorOf = new Map();
    const recordsOf = new Map();
    const keyOf = (mode, oldHrg, newHrg) => JSON.stringify([mode, oldHrg, newHrg]);
    for (const record of changed) {
      const key = keyOf(record.Mode, record.OldHRG, record.NewHRG);
      if (!recordsOf.has(key)) recordsOf.set(key, []);
      recordsOf.get(key).push(record);
    }
    const movementKeys = [...recordsOf.keys()].sort();
    movementKeys.forEach((key, index) => anchorOf.set(key, 'records-' + index));

    const counts = section('counts', 'Counts');
    counts.append(element('p', { class: 'lead' },
      formatCount(summary.RecordsCompared || 0) + ' records compared: ' +
      formatCount(summary.RecordsUnchanged || 0) + ' unchanged (' +
      share(summary.RecordsUnchanged || 0, summary.RecordsCompared || 0) + '), ' +
      formatCount(summary.RecordsChanged || 0) + ' changed.'));
    const sets = element('div', { class: 'two-columns' });
    sets.append(outcomeBar(oldSet, 'Spells', 'Old set, spells', 'old-spells-outcome', 'Old.'),
                outcomeBar(newSet, 'Spells', 'New set, spells', 'new-spells-outcome', 'New.'));
    counts.append(sets, countsTable(summary, 'counts-table'), element('p', { class: 'muted', id: 'time' }, timeLine(summary)));
    root.append(counts);

    const matrix = section('matrix', 'Migration matrix');
    matrix.append(element('p', {}, 'For each mode: the old set\'s HRG down the side, the new set\'s across; ' +
      'each cell counts the spells (modes with a spell HRG) or episodes that moved from one to the other, and ' +
      'links to their changed records. The diagonal holds what kept its HRG.'));
    for (const mode of modes) {
      const pairs = migrations.filter((entry) => entry.Mode === mode.Mode);
      const rowsKeys = [...new Set(pairs.map((entry) => entry.OldHRG))].sort();
      const columnKeys = [...new Set(pairs.map((entry) => entry.NewHRG))].sort();
      const byPair = new Map(pairs.map((entry) => [keyOf(entry.Mode, entry.OldHRG, entry.NewHRG), entry]));
      matrix.append(heatMap(
        rowsKeys.map((key) => ({ key, label: hrgText(key) })),
        columnKeys.map((key) => ({ key, label: hrgText(key) })),
        (row, column) => {
          const key = keyOf(mode.Mode, row.key, column.key);
          const entry = byPair.get(key);
          if (!entry) return null;
          return { value: entry.count, href: anchorOf.has(key) ? '#' + anchorOf.get(key) : undefined,
                   title: hrgText(row.key) + ' \u2192 ' + hrgText(column.key) };
        },
        { caption: mode.Mode + ' (' + (mode.SpellHRG ? formatCount(mode.Spells) + ' spells' :
                                                        formatCount(mode.Episodes) + ' episodes') + ')',
          rowHeading: 'old', columnHeading: 'new', id: 'matrix-' + mode.Mode }));
    }
    if (modes.length === 0) matrix.append(element('p', { class: 'empty' }, 'No record was compared.'));
    root.append(matrix);

    const movements = section('movements', 'Largest movements');
    const moved = migrations.filter((entry) => entry.OldHRG !== entry.NewHRG && entry.count > 0)
      .sort((a, b) => b.count - a.count || a.index - b.index).slice(0, kLargestMovements);
    if (moved.length === 0) {
      movements.append(element('p', { class: 'empty' }, 'No record moved to another HRG.'));
    } else {
      movements.append(barChart(moved.map((entry) => {
        const key = keyOf(entry.Mode, entry.OldHRG, entry.NewHRG);
        return { label: entry.Mode + ' ' + hrgText(entry.OldHRG) + ' \u2192 ' + hrgText(entry.NewHRG),
                 value: entry.count, href: anchorOf.has(key) ? '#' + anchorOf.get(key) : undefined,
                 title: entry.unitSpells ? 'spells' : 'episodes' };
      }), { caption: 'Spells (modes with a spell HRG) or episodes that moved', id: 'movements-chart' }));
    }
    root.append(movements);

    const changes = section('changes', 'Changed records');
    const total = data.ChangedTotal !== undefined ? data.ChangedTotal : changed.length;
    changes.append(element('p', { id: 'changes-shown' }, changed.length < total
      ? 'The first ' + formatCount(changed.length) + ' of ' + formatCount(total) +
        ' changed records, by movement; changed.csv holds all of them.'
      : formatCount(total) + ' changed records, by movement.'));
    for (const key of movementKeys) {
      const [mode, oldHrg, newHrg] = JSON.parse(key);
      const records = recordsOf.get(key);
      const group = element('section', { id: anchorOf.get(key), class: 'movement', tabindex: '-1' });
      group.append(element('h3', {}, mode + ': ' + hrgText(oldHrg) + ' \u2192 ' + hrgText(newHrg) +
        (oldHrg === newHrg ? ' (same HRG; Success or errors changed)' : '') + ', ' +
        formatCount(records.length) + (records.length === 1 ? ' record' : ' records')));
      group.append(table(['Spell', 'Id', 'Level', 'Old success', 'New success', 'Errors appeared',
                          'Errors disappeared', 'Line'],
        records.map((r) => [r.Spell, r.Id, r.Level, String(r.OldSuccess), String(r.NewSuccess),
                            r.ErrorsAppeared, r.ErrorsDisappeared, r.Line]),
        { numeric: [7] }));
      changes.append(group);
    }
    root.append(changes);
    root.append(manifestSection(data));
  }

  function render() {
    const root = document.getElementById('report');
    let data;
    try {
      data = JSON.parse(document.getElementById('report-data').textContent);
    } catch (error) {
      root.append(element('p', { class: 'alert', role: 'alert' }, 'The report\'s data cannot be read: ' + error.message));
      return;
    }
    if (data.Kind === 'group') renderGroup(data, root);
    else if (data.Kind === 'comparison') renderComparison(data, root);
    else root.append(element('p', { class: 'alert', role: 'alert' }, 'This report is of an unknown kind: ' + data.Kind));
    document.body.dataset.ready = 'true';
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', render);
  else render();
})();
