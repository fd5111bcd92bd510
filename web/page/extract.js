// The view "An extract": a CSV or JSON Lines file dropped or chosen, grouped
// through the batch route (extract-run.js) with a progress bar, then its
// counts, a bar chart of the most frequent HRGs, the errors by message and by
// field, and the CSV files of casemix group to download. Every text from the
// file or the service is set as text.
import { call } from './api.js';
import { formatOf, groupExtract } from './extract-run.js';
import { top } from './outcomes.js';

/* global CasemixCharts */

const $ = (id) => document.getElementById(id);
const kChartBars = 20;

const kCountLabels = {
  RecordsRead: 'Records read',
  RecordsWritten: 'Records written',
  Spells: 'Spells',
  SpellsGrouped: 'Spells grouped',
  SpellsWithoutHRG: 'Spells answered without an HRG',
  SpellsFailed: 'Spells failed',
  Episodes: 'Episodes',
  EpisodesGrouped: 'Episodes grouped',
  EpisodesWithoutHRG: 'Episodes answered without an HRG',
  EpisodesFailed: 'Episodes failed',
  UnusableRequests: 'Unusable requests (answered {})',
  DamagedRows: 'Damaged rows (their spells not grouped)',
  LongLines: 'Lines over the line limit',
  BlankLines: 'Blank lines (skipped)',
  SplitSpells: 'Split spells (rows of an earlier spell, not next to it; failed)',
  SpellsOverModeLimit: 'Spells over the episodes the mode takes',
};

function element(name, attributes, text) {
  return CasemixCharts.element(name, attributes, text);
}

function plural(count, one, many) {
  return CasemixCharts.formatCount(count) + ' ' + (count === 1 ? one : many);
}

function bytesText(bytes) {
  if (bytes < 1024) return plural(bytes, 'byte', 'bytes');
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KiB';
  return (bytes / (1024 * 1024)).toFixed(1) + ' MiB';
}

export class ExtractView {
  constructor({ modes, itemTypes, showAlert }) {
    this.modes = modes;
    this.itemTypes = itemTypes;
    this.showAlert = showAlert;
    this.controller = null;
    this.links = [];
    const select = $('extract-mode');
    for (const mode of modes.values()) {
      select.append(element('option', { value: mode.name }, `${mode.name}: ${mode.description || mode.name}`));
    }
    const zone = $('drop-zone');
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      const files = event.dataTransfer?.files;
      if (files && files.length > 0) this.run(files[0]);
    });
    $('extract-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      if (file) this.run(file);
      event.target.value = '';
    });
    $('extract-stop').addEventListener('click', () => this.controller?.abort());
  }

  setBusy(busy) {
    $('extract-progress-box').hidden = !busy;
    $('extract-file').disabled = busy;
    $('extract-mode').disabled = busy;
    $('spell-column').disabled = busy;
  }

  progress({ read, answered, size, records }) {
    const bar = $('extract-progress');
    const done = size > 0 ? Math.min(answered / size, 1) : 1;
    bar.value = done;
    bar.textContent = Math.floor(done * 100) + '%';
    $('extract-progress-text').textContent =
      `${Math.floor(done * 100)}% answered (${plural(records, 'record', 'records')}); ` +
      `${bytesText(read)} of ${bytesText(size)} read`;
  }

  async run(file) {
    if (this.controller) return;
    for (const link of this.links) URL.revokeObjectURL(link);
    this.links = [];
    const result = $('extract-result');
    result.replaceChildren();
    const status = $('extract-status');
    status.textContent = '';
    const start = new Uint8Array(await file.slice(0, 4096).arrayBuffer());
    const format = formatOf(file.name, start);
    const mode = $('extract-mode').value;
    this.controller = new AbortController();
    const signal = this.controller.signal;
    this.setBusy(true);
    $('extract-progress-label').textContent = `Grouping ${file.name}…`;
    this.progress({ read: 0, answered: 0, size: file.size, records: 0 });
    const began = performance.now();
    try {
      const run = await groupExtract(file, {
        format, mode, spellColumn: $('spell-column').value.trim() || 'SpellId', modes: this.modes,
        itemTypes: this.itemTypes, signal,
        post: (body, abort) => call('/v1/group/batch', { method: 'POST', body, type: 'application/jsonl',
                                                          signal: abort }),
        progress: (state) => this.progress(state),
      });
      const seconds = (performance.now() - began) / 1000;
      status.textContent = `${file.name} grouped: ${plural(run.summary.RecordsRead, 'record', 'records')} read, ` +
                           `in ${seconds.toFixed(1)} s.`;
      this.show(run);
    } catch (error) {
      const text = signal.aborted ? 'stopped before the end: nothing of it is shown, since it is incomplete'
                                  : error.message;
      const alert = element('div', { class: 'alert', role: 'alert', id: 'extract-failed' });
      alert.append(element('strong', {}, `${file.name} was not grouped: `), element('span', {}, text));
      result.replaceChildren(alert);
      status.textContent = '';
    } finally {
      this.controller = null;
      this.setBusy(false);
    }
  }

  show(run) {
    const { barChart, stackedBar, table, formatCount, share } = CasemixCharts;
    const result = $('extract-result');
    const nodes = [];
    const summary = run.summary;
    nodes.push(element('h2', { id: 'extract-heading', tabindex: '-1' },
                       `${run.name}: ${run.format === 'csv' ? 'CSV extract of mode ' + run.mode : 'JSON Lines'}`));
    if (run.untrusted) {
      const alert = element('div', { class: 'alert', role: 'alert', id: 'extract-untrusted' });
      alert.append(element('strong', {}, 'These outputs cannot be stood behind: '), element('span', {}, run.untrusted));
      nodes.push(alert);
    }
    const lines = [...run.warnings.map((text) => ['warning', text]), ...run.notes.map((text) => ['note', text])];
    if (lines.length > 0) {
      const list = element('ul', { class: 'remarks', id: 'extract-remarks' });
      for (const [kind, text] of lines) {
        const item = element('li', { class: kind });
        item.append(element('strong', {}, kind === 'warning' ? 'Warning: ' : 'Note: '), element('span', {}, text));
        list.append(item);
      }
      nodes.push(list);
    }

    // The files first: what the run is for.
    const downloads = element('div', { class: 'downloads', id: 'extract-downloads' });
    const base = run.name.replace(/\.[^.]*$/, '') || 'extract';
    for (const [name, rows] of Object.entries(run.files)) {
      const type = name.endsWith('.csv') ? 'text/csv' : 'application/jsonl';
      const url = URL.createObjectURL(new Blob(rows, { type: type + ';charset=utf-8' }));
      this.links.push(url);
      const count = name.endsWith('.csv') ? Math.max(rows.length - 1, 0) : rows.length;
      const link = element('a', { href: url, download: `${base}-${name}`, class: 'file-button',
                                  'data-file': name }, `Download ${name} (${plural(count, 'row', 'rows')})`);
      downloads.append(link);
    }
    nodes.push(downloads);

    const counts = element('section', { id: 'extract-counts', 'aria-labelledby': 'extract-counts-heading' });
    counts.append(element('h3', { id: 'extract-counts-heading' }, 'Counts'));
    const part = (unit, name, label, kind) => ({ key: unit + name, label, value: summary[unit + name] || 0, kind });
    const bars = element('div', { class: 'two-columns' });
    bars.append(stackedBar([part('Spells', 'Grouped', 'grouped', 'good'),
                            part('Spells', 'WithoutHRG', 'answered without an HRG', 'middling'),
                            part('Spells', 'Failed', 'failed', 'bad')],
                           { caption: 'Spells: ' + formatCount(summary.Spells), id: 'extract-spells-bar' }),
                stackedBar([part('Episodes', 'Grouped', 'grouped', 'good'),
                            part('Episodes', 'WithoutHRG', 'answered without an HRG', 'middling'),
                            part('Episodes', 'Failed', 'failed', 'bad')],
                           { caption: 'Episodes: ' + formatCount(summary.Episodes), id: 'extract-episodes-bar' }));
    counts.append(bars);
    const countRows = Object.entries(summary).map(([key, value]) => {
      const row = element('tr', { class: value === 0 ? 'zero' : undefined });
      row.append(element('th', { scope: 'row' }, kCountLabels[key] || key),
                 element('td', { class: 'num', 'data-count': key }, formatCount(value)));
      return row;
    });
    const countTable = element('table', { class: 'counts', id: 'extract-counts-table' });
    countTable.append(element('caption', {}, 'Every count, named as casemix group --summary names them'));
    const body = element('tbody');
    body.append(...countRows);
    countTable.append(body);
    const scroll = element('div', { class: 'table-scroll' });
    scroll.append(countTable);
    counts.append(scroll);
    nodes.push(counts);

    const hrgs = top(run.tally.hrgs);
    const hrgTotal = hrgs.reduce((sum, [, value]) => sum + value, 0);
    const hrgSection = element('section', { id: 'extract-hrgs', 'aria-labelledby': 'extract-hrgs-heading' });
    hrgSection.append(element('h3', { id: 'extract-hrgs-heading' }, 'HRG distribution'));
    const label = (hrg) => (hrg === '' ? '(no HRG)' : hrg);
    if (hrgs.length === 0) {
      hrgSection.append(element('p', {}, 'No HRG was assigned.'));
    } else {
      const shown = hrgs.slice(0, kChartBars);
      hrgSection.append(element('p', {}, `${plural(hrgs.length, 'HRG', 'HRGs')}, counted ` +
        `${plural(hrgTotal, 'time', 'times')}: each spell's spell HRG where its mode writes one, otherwise ` +
        'each episode\'s.'));
      hrgSection.append(barChart(shown.map(([hrg, value]) => ({ label: label(hrg), value })), {
        caption: hrgs.length > shown.length
          ? `The ${shown.length} most frequent HRGs of ${formatCount(hrgs.length)}`
          : 'Every HRG, most frequent first',
        total: hrgTotal, id: 'extract-hrg-chart' }));
      const every = element('details');
      every.append(element('summary', {}, `Every HRG (${formatCount(hrgs.length)})`),
                   table(['HRG', 'Count', 'Share'],
                         hrgs.map(([hrg, value]) => [label(hrg), { text: formatCount(value), value },
                                                     share(value, hrgTotal)]),
                         { id: 'extract-hrg-table', numeric: [1, 2] }));
      hrgSection.append(every);
    }
    nodes.push(hrgSection);

    const errorSection = element('section', { id: 'extract-errors', 'aria-labelledby': 'extract-errors-heading' });
    errorSection.append(element('h3', { id: 'extract-errors-heading' }, 'Errors'));
    const errors = top(run.tally.errors);
    const errorTotal = errors.reduce((sum, [, value]) => sum + value, 0);
    if (errorTotal === 0) {
      errorSection.append(element('p', {}, 'No record had an error.'));
    } else {
      errorSection.append(element('p', {}, `${plural(errorTotal, 'error', 'errors')} over the spells and ` +
                                           'episodes, by message and by the field they name.'));
      const byMessage = new Map();
      const byField = new Map();
      for (const [key, value] of errors) {
        const parts = run.tally.errorParts.get(key);
        byMessage.set(parts.message, (byMessage.get(parts.message) || 0) + value);
        byField.set(parts.field || '(no field)', (byField.get(parts.field || '(no field)') || 0) + value);
      }
      const grid = element('div', { class: 'two-columns' });
      grid.append(barChart(top(byMessage, kChartBars).map(([text, value]) => ({ label: text, value })),
                           { caption: 'By message', total: errorTotal, id: 'extract-errors-by-message' }),
                  barChart(top(byField, kChartBars).map(([text, value]) => ({ label: text, value })),
                           { caption: 'By field', total: errorTotal, id: 'extract-errors-by-field' }));
      errorSection.append(grid);
      const every = element('details');
      every.append(element('summary', {}, `Every field and message (${formatCount(errors.length)})`),
                   table(['Field', 'Message', 'Count'],
                         errors.map(([key, value]) => {
                           const parts = run.tally.errorParts.get(key) || { field: '', message: key };
                           return [parts.field, parts.message, { text: formatCount(value), value }];
                         }),
                         { id: 'extract-errors-table', numeric: [2] }));
      errorSection.append(every);
    }
    nodes.push(errorSection);
    result.replaceChildren(...nodes);
    result.dataset.ready = 'true';
    $('extract-heading').focus();
  }
}
