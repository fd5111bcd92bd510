// The reports opened from disk in headless Chromium: every figure drawn is
// the run's own (its --summary file and its manifest), the page loads
// nothing but itself and raises no error, it can be used from the keyboard
// and at 400 pixels wide, and texts from the data stay text. Each test saves
// screenshots under build/screenshots/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  casemix, count, launchChromium, openReport, reference, revisedReference, screenshotPath, sourceDir,
  watchedPage, workFolder,
} from './browser.mjs';

let browser;
before(async () => { browser = await launchChromium(); });
after(async () => { await browser?.close(); });

const kNotCounts = new Set(['Seconds', 'Threads']);
const numericCounts = (summary) =>
  Object.entries(summary).filter(([key, value]) => typeof value === 'number' && !kNotCounts.has(key));

// Nothing but the report itself was requested, and nothing went wrong.
function assertSelfContained(page, address) {
  assert.deepEqual(page.casemix.requests, [address], 'the report requested something besides itself');
  assert.deepEqual(page.casemix.errors, []);
}

// The page fits the window: only tables scroll sideways, inside their boxes.
async function assertFitsWidth(page, width) {
  const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scrollWidth <= width, `the page is ${scrollWidth} pixels wide in a ${width} pixel window`);
}

async function countsDrawn(page, scope) {
  return page.$$eval(`${scope} [data-count]`, (cells) =>
    cells.map((cell) => [cell.dataset.count, cell.textContent]));
}

async function barsOf(page, chart) {
  return page.$$eval(`${chart} .bar-row`, (rows) =>
    rows.map((row) => [row.dataset.label, Number(row.dataset.value),
                       row.querySelector('.bar-value').textContent]));
}

function totals(entries, key) {
  const sums = new Map();
  for (const entry of entries) sums.set(entry[key], (sums.get(entry[key]) || 0) + entry.Count);
  return sums;
}

test('a grouping run\'s report draws the run\'s summary and manifest', async () => {
  const work = workFolder('group-report');
  // The APC sample with a damaged row, a blank line and a split spell.
  const extract = path.join(work, 'extract.csv');
  fs.writeFileSync(extract, fs.readFileSync(path.join(sourceDir(), 'data/samples/apc.csv'), 'utf8') +
    '\nAPC99,1,RX1\nAPC01,2,RX1,52,2,2,19,11,19,1,0,100,8,100,,,,A010,,H221,H222\n');
  const report = path.join(work, 'report.html');
  const run = casemix(['group', '--reference', path.relative(work, reference()), '--mode', 'APC',
                       'extract.csv', '-o', 'out', '--summary', 'summary.json', '--report', 'report.html',
                       '-q'], work);
  assert.equal(run.status, 2, run.stderr);  // the split spell
  const summary = JSON.parse(fs.readFileSync(path.join(work, 'summary.json'), 'utf8'));
  const manifest = JSON.parse(fs.readFileSync(path.join(work, 'out/manifest.json'), 'utf8'));
  assert.ok(summary.DamagedRows > 0 && summary.SplitSpells > 0 && summary.BlankLines > 0);

  const page = await watchedPage(browser, 1280);
  const address = await openReport(page, report);

  // Every count of the summary, and the same in the manifest.
  const drawn = new Map((await countsDrawn(page, '#counts-table')).map(([key, text]) => [key, count(text)]));
  for (const [key, value] of numericCounts(summary)) {
    assert.equal(drawn.get(key), value, key);
    assert.equal(manifest.Summary[key], value, key);
  }
  assert.equal(drawn.size, numericCounts(summary).length);
  for (const unit of ['Spells', 'Episodes']) {
    const parts = new Map((await countsDrawn(page, `#${unit.toLowerCase()}-outcome`))
      .map(([key, text]) => [key, count(text)]));
    for (const part of ['Grouped', 'WithoutHRG', 'Failed']) assert.equal(parts.get(unit + part), summary[unit + part]);
  }

  // Why the outputs cannot be stood behind, as the program said it.
  const firstLine = run.stderr.split('\n')[0].replace(/^casemix group: /, '');
  assert.equal(await page.textContent('#untrusted span'), firstLine);

  // The HRG chart: the summary's most frequent HRGs first, in its order.
  const bars = await barsOf(page, '#hrg-chart');
  assert.ok(bars.length >= summary.TopHRGs.length);
  summary.TopHRGs.forEach((top, index) => {
    assert.equal(bars[index][0], top.HRG);
    assert.equal(bars[index][1], top.Count);
    assert.equal(count(bars[index][2].split(' ')[0]), top.Count);
  });

  // Errors by message and by field add up to the summary's errors (all of
  // them are among its most frequent here).
  assert.ok(summary.TopErrors.length < 10);
  const errors = summary.TopErrors.map((entry) => {
    const colon = entry.Error.indexOf(': ');
    return { Field: entry.Error.slice(0, colon), Message: entry.Error.slice(colon + 2), Count: entry.Count };
  });
  for (const [chart, key] of [['#errors-by-message', 'Message'], ['#errors-by-field', 'Field']]) {
    const expected = totals(errors, key);
    const drawnBars = await barsOf(page, chart);
    assert.equal(drawnBars.length, expected.size, chart);
    for (const [label, value] of drawnBars) assert.equal(value, expected.get(label), `${chart} ${label}`);
  }
  const rows = await page.$$eval('#errors-table tbody tr', (trs) =>
    trs.map((tr) => [...tr.cells].map((cell) => cell.textContent)));
  assert.deepEqual(rows.map(([field, message, n]) => `${field}: ${message} ${count(n)}`).sort(),
                   summary.TopErrors.map((entry) => `${entry.Error} ${entry.Count}`).sort());

  // The manifest: the run, the input's digest, every output with its size.
  const facts = await page.textContent('#manifest-facts');
  for (const fact of [manifest.Run, manifest.Input.SHA256, manifest.Reference.SetId]) {
    assert.ok(facts.includes(fact), fact);
  }
  const outputs = await page.$$eval('#manifest-outputs tbody tr', (trs) =>
    trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].dataset.value, tr.cells[2].textContent]));
  assert.deepEqual(outputs, manifest.Outputs.map((o) => [o.File, String(o.Size), o.SHA256]));

  // From the keyboard: the sections are links, and the full HRG table opens.
  assert.equal(await page.isVisible('#hrg-table'), false);
  await page.focus('#hrgs details > summary');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#hrg-table'), true);
  await page.focus('nav a[href="#errors"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => location.hash), '#errors');

  await page.screenshot({ path: screenshotPath('report-group-1280'), fullPage: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: screenshotPath('report-group') });
  await page.setViewportSize({ width: 400, height: 900 });
  await assertFitsWidth(page, 400);
  await page.screenshot({ path: screenshotPath('report-group-400'), fullPage: true });
  assertSelfContained(page, address);
  await page.close();
});

test('a report of responses sent to standard output counts unusable requests and has no manifest', async () => {
  const work = workFolder('jsonl-report');
  const lines = fs.readdirSync(path.join(sourceDir(), 'data/samples'))
    .filter((name) => name.endsWith('.json')).sort()
    .map((name) => JSON.stringify(JSON.parse(fs.readFileSync(path.join(sourceDir(), 'data/samples', name), 'utf8'))));
  const requests = path.join(work, 'requests.jsonl');
  fs.writeFileSync(requests, [...lines, 'not a request', '{"Group": 7}'].join('\n') + '\n');
  const report = path.join(work, 'report.html');
  const run = casemix(['group', '--reference', path.relative(work, reference()), 'requests.jsonl',
                       '--summary', 'summary.json', '--report', 'report.html', '-q'], work);
  assert.equal(run.status, 0, run.stderr);
  const summary = JSON.parse(fs.readFileSync(path.join(work, 'summary.json'), 'utf8'));
  assert.equal(summary.UnusableRequests, 2);

  const page = await watchedPage(browser, 1280);
  const address = await openReport(page, report);
  const drawn = new Map((await countsDrawn(page, '#counts-table')).map(([key, text]) => [key, count(text)]));
  for (const [key, value] of numericCounts(summary)) assert.equal(drawn.get(key), value, key);
  assert.ok(await page.isVisible('#no-manifest'));
  const bars = await barsOf(page, '#hrg-chart');
  summary.TopHRGs.forEach((top, index) => assert.deepEqual(bars[index].slice(0, 2), [top.HRG, top.Count]));
  await page.screenshot({ path: screenshotPath('report-jsonl-1280'), fullPage: true });
  assertSelfContained(page, address);
  await page.close();
});

// The rows of a CSV file the program wrote whose cells hold no comma or
// quotation mark (those of the sample sets' comparison), as objects.
function csvObjects(file) {
  const [header, ...rows] = fs.readFileSync(file, 'utf8').trimEnd().split('\n').map((line) => line.split(','));
  return rows.map((cells) => Object.fromEntries(header.map((name, i) => [name, cells[i]])));
}

test('a comparison run\'s report draws its summary, each mode\'s matrix and its changed records', async () => {
  const work = workFolder('compare-report');
  const lines = fs.readdirSync(path.join(sourceDir(), 'data/samples'))
    .filter((name) => name.endsWith('.json')).sort()
    .map((name) => JSON.stringify(JSON.parse(fs.readFileSync(path.join(sourceDir(), 'data/samples', name), 'utf8'))));
  fs.writeFileSync(path.join(work, 'requests.jsonl'), lines.join('\n') + '\n');
  const run = casemix(['compare', '--old', path.relative(work, reference()), '--new',
                       path.relative(work, revisedReference()), 'requests.jsonl', '-o', 'out',
                       '--summary', 'summary.json', '--report', 'report.html', '-q'], work);
  assert.equal(run.status, 0, run.stderr);
  const summary = JSON.parse(fs.readFileSync(path.join(work, 'summary.json'), 'utf8'));
  const manifest = JSON.parse(fs.readFileSync(path.join(work, 'out/manifest.json'), 'utf8'));
  const migration = csvObjects(path.join(work, 'out/migration.csv'));
  const changed = csvObjects(path.join(work, 'out/changed.csv'));
  assert.ok(changed.length > 0);

  const page = await watchedPage(browser, 1280);
  const address = await openReport(page, path.join(work, 'report.html'));
  const drawn = new Map((await countsDrawn(page, '#counts-table')).map(([key, text]) => [key, count(text)]));
  for (const [key, value] of numericCounts(summary)) assert.equal(drawn.get(key), value, key);

  // Every cell of every matrix is the program's count: spells for the mode
  // with a spell HRG, otherwise episodes.
  for (const row of migration) {
    const unit = row.Spells !== '' ? Number(row.Spells) : Number(row.Episodes);
    if (unit === 0) continue;
    const label = (hrg) => (hrg === '' ? '(no HRG)' : hrg);
    const value = await page.$$eval(`#matrix-${row.Mode} tbody tr`, (trs, [oldHrg, newHrg]) => {
      const tr = trs.find((r) => r.cells[0].textContent === oldHrg);
      const columns = [...tr.closest('table').querySelectorAll('thead th')].map((th) => th.textContent);
      return tr.cells[columns.indexOf(newHrg)].dataset.value;
    }, [label(row.OldHRG), label(row.NewHRG)]);
    assert.equal(Number(value), unit, `${row.Mode} ${row.OldHRG} -> ${row.NewHRG}`);
  }
  // The largest movements are the summary's, in its order.
  const moves = await barsOf(page, '#movements-chart');
  assert.deepEqual(moves.map(([label, value]) => [label, value]),
                   summary.TopMigrations.map((m) => [`${m.Mode} ${m.OldHRG} \u2192 ${m.NewHRG}`, m.Count]));
  // Every changed record, once, under its movement.
  const shown = await page.$$eval('#changes section.movement tbody tr', (trs) =>
    trs.map((tr) => [...tr.cells].map((cell) => cell.textContent).join('|')));
  assert.deepEqual(shown.sort(), changed.map((r) => [r.SpellId, r.Id, r.Level, r.OldSuccess, r.NewSuccess,
    r.ErrorsAppeared, r.ErrorsDisappeared, r.Line].join('|')).sort());
  // The manifest names both sets.
  const facts = await page.textContent('#manifest-facts');
  for (const fact of [manifest.Run, manifest.OldReference.SetId, manifest.NewReference.SetId]) {
    assert.ok(facts.includes(fact), fact);
  }
  await page.screenshot({ path: screenshotPath('report-compare-1280'), fullPage: true });
  assertSelfContained(page, address);
  await page.close();
});

// The comparison view, drawn from a data document of the form the
// comparison's report writes (tools/report/README.md), by the program's own
// report writer; one of its HRG texts is hostile.
test('a comparison report draws the migration matrix and links each movement to its records', async () => {
  const work = workFolder('comparison-report');
  const hostile = '</script><script>window.hacked = true</script>';
  const migrations = [
    { Mode: 'APC', OldHRG: 'FF21A', NewHRG: 'FF21A', Episodes: 5, Spells: 4 },
    { Mode: 'APC', OldHRG: 'FF21A', NewHRG: 'FF21B', Episodes: 3, Spells: 2 },
    { Mode: 'APC', OldHRG: 'LA08Z', NewHRG: '', Episodes: 1, Spells: 1 },
    { Mode: 'APC', OldHRG: 'LA08Z', NewHRG: 'LA08Z', Episodes: 2, Spells: 1 },
    { Mode: 'EM', OldHRG: 'VB03Z', NewHRG: 'VB03Z', Episodes: 6 },
    { Mode: 'EM', OldHRG: 'VB03Z', NewHRG: hostile, Episodes: 3 },
  ];
  const record = (spell, id, level, mode, oldHrg, newHrg) => ({
    Spell: spell, Id: id, Level: level, Mode: mode, OldHRG: oldHrg, NewHRG: newHrg,
    OldSuccess: true, NewSuccess: newHrg !== '', ErrorsAppeared: newHrg === '' ? 'Diagnosis[0]: is invalid (A010)' : '',
    ErrorsDisappeared: '', Line: 2 });
  const changed = [
    record('S1', '', 'spell', 'APC', 'FF21A', 'FF21B'), record('S1', '1', 'episode', 'APC', 'FF21A', 'FF21B'),
    record('S2', '', 'spell', 'APC', 'FF21A', 'FF21B'), record('S3', '', 'spell', 'APC', 'LA08Z', ''),
    record('E1', 'E1-1', 'episode', 'EM', 'VB03Z', hostile), record('E2', 'E2-1', 'episode', 'EM', 'VB03Z', hostile),
    record('E3', 'E3-1', 'episode', 'EM', 'VB03Z', hostile),
  ];
  const data = {
    Kind: 'comparison', Generated: '2024-05-01T10:00:00.000Z', Output: 'out', Manifest: null,
    NoManifest: 'No manifest in this test.',
    Summary: { Input: 'extract.csv', Format: 'csv', Mode: 'APC', RecordsRead: 20, RecordsCompared: 20,
               RecordsUnchanged: 13, RecordsChanged: 7, Spells: 14, SpellsUnchanged: 10, SpellsChanged: 4,
               Episodes: 20, EpisodesUnchanged: 13, EpisodesChanged: 7, UnusableRequests: 0, DamagedRows: 0,
               LongLines: 0, BlankLines: 0, SplitSpells: 0, SpellsOverModeLimit: 0,
               Old: { Reference: 'old-set', Spells: 14, SpellsGrouped: 14, SpellsWithoutHRG: 0, SpellsFailed: 0 },
               New: { Reference: 'new-set', Spells: 14, SpellsGrouped: 13, SpellsWithoutHRG: 0, SpellsFailed: 1 },
               Seconds: 0.01, Threads: 2 },
    Modes: [{ Mode: 'APC', SpellHRG: true, Episodes: 11, Spells: 8 }, { Mode: 'EM', SpellHRG: false, Episodes: 9, Spells: 9 }],
    Migrations: migrations, Changed: changed, ChangedTotal: changed.length,
  };
  const dataFile = path.join(work, 'data.json');
  fs.writeFileSync(dataFile, JSON.stringify(data));
  const report = path.join(work, 'comparison.html');
  const written = spawnSync(process.env.CASEMIX_REPORT_WRITER, ['casemix compare: extract.csv', dataFile, report],
                            { encoding: 'utf8' });
  assert.equal(written.status, 0, written.stderr);

  const page = await watchedPage(browser, 1280);
  const address = await openReport(page, report);
  assert.equal(await page.evaluate(() => window.hacked), undefined);

  // The counts of the comparison and what each set made of the spells.
  const drawn = new Map((await countsDrawn(page, '#counts-table')).map(([key, text]) => [key, count(text)]));
  for (const [key, value] of numericCounts(data.Summary)) assert.equal(drawn.get(key), value, key);
  const sets = new Map((await countsDrawn(page, '#counts')).map(([key, text]) => [key, count(text)]));
  assert.equal(sets.get('New.SpellsFailed'), 1);
  assert.equal(sets.get('Old.SpellsGrouped'), 14);

  // Each mode's matrix: spells where the mode has a spell HRG, else episodes.
  for (const mode of data.Modes) {
    const cells = await page.$$eval(`#matrix-${mode.Mode} tbody tr`, (trs) => trs.flatMap((tr) => {
      const columns = [...tr.closest('table').querySelectorAll('thead th')].map((th) => th.textContent);
      return [...tr.cells].slice(1).map((td, index) => [tr.cells[0].textContent, columns[index + 1],
                                                       td.dataset.value, td.classList.contains('diagonal')]);
    }));
    const filled = cells.filter((cell) => cell[2] !== undefined);
    const expected = migrations.filter((m) => m.Mode === mode.Mode);
    assert.equal(filled.length, expected.length, mode.Mode);
    for (const m of expected) {
      const label = (hrg) => (hrg === '' ? '(no HRG)' : hrg);
      const cell = filled.find((c) => c[0] === label(m.OldHRG) && c[1] === label(m.NewHRG));
      assert.ok(cell, `${mode.Mode} ${m.OldHRG} -> ${m.NewHRG}`);
      assert.equal(Number(cell[2]), mode.SpellHRG ? m.Spells : m.Episodes);
      assert.equal(cell[3], m.OldHRG === m.NewHRG);
    }
  }
  // The hostile HRG is a column heading, as text.
  assert.ok((await page.textContent('#matrix-EM thead')).includes(hostile));

  // The largest movements, largest first, each linked to its records.
  const moves = await barsOf(page, '#movements-chart');
  assert.deepEqual(moves.map(([label, value]) => [label, value]), [
    ['EM VB03Z \u2192 ' + hostile, 3], ['APC FF21A \u2192 FF21B', 2], ['APC LA08Z \u2192 (no HRG)', 1]]);
  await page.focus('#movements-chart a >> nth=1');
  await page.keyboard.press('Enter');
  const target = await page.evaluate(() => location.hash);
  const shown = await page.$$eval(`${target} tbody tr`, (trs) => trs.map((tr) => tr.cells[0].textContent + '/' + tr.cells[2].textContent));
  assert.deepEqual(shown, ['S1/spell', 'S1/episode', 'S2/spell']);
  // A heat map cell leads to the same records.
  assert.equal(await page.getAttribute('#matrix-APC td a >> text="2"', 'href'), target);

  await page.screenshot({ path: screenshotPath('report-comparison-1280'), fullPage: true });
  await page.locator('#matrix-APC').screenshot({ path: screenshotPath('report-comparison-matrix') });
  await page.setViewportSize({ width: 400, height: 900 });
  await assertFitsWidth(page, 400);
  await page.screenshot({ path: screenshotPath('report-comparison-400'), fullPage: true });
  assertSelfContained(page, address);
  await page.close();
});
