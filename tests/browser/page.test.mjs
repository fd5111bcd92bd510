// The page casemix serve serves at "/", in headless Chromium against a
// service started on an ephemeral loopback port: a record typed in groups
// as the service groups the same document, errors appear beside the fields
// they name, a request document loads back (and a link reproduces the
// record), the explanation opens (or the page says the service cannot
// explain), and an extract uploaded is counted and written as casemix group
// counts and writes it. The page asks nothing of any other origin, raises no
// error, and fits 400 pixels. Each test saves screenshots under
// build/screenshots/.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  casemix, count, launchChromium, reference, screenshotPath, sourceDir, startService, watchedPage,
  workFolder,
} from './browser.mjs';

let browser;
let service;
before(async () => {
  service = await startService();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await service?.stop();
});

const sample = (name) => path.join(sourceDir(), 'data/samples', name);

async function serviceAnswer(request) {
  const response = await fetch(service.origin + '/v1/group', { method: 'POST', body: JSON.stringify(request) });
  assert.equal(response.status, 200);
  return response.json();
}

// Opens the page (at `hash`) and waits until it has read the schema.
async function openPage(width = 1280, hash = '') {
  const page = await watchedPage(browser, width);
  await page.goto(service.origin + '/' + hash);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  return page;
}

// Only the service itself was asked, and nothing went wrong.
function assertOwnOrigin(page) {
  const elsewhere = page.casemix.requests.filter((url) => !url.startsWith(service.origin + '/') &&
                                                         !url.startsWith('blob:' + service.origin));
  assert.deepEqual(elsewhere, [], 'the page asked for something besides the service');
  assert.deepEqual(page.casemix.errors, []);
}

async function assertFitsWidth(page, width) {
  const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(scrollWidth <= width, `the page is ${scrollWidth} pixels wide in a ${width} pixel window`);
}

async function requestShown(page) {
  return JSON.parse(await page.inputValue('#request-text'));
}

async function group(page) {
  await page.click('#group');
  await page.waitForSelector('#result[data-state]');
}

// Types an emergency attendance: the codes of each list pasted as a column.
async function typeEmergency(page, { age = '58', invest = '03\n05', treat = '02\n05' } = {}) {
  await page.selectOption('#mode', 'EM');
  await page.fill('#f-spell-Id', 'EM01');
  await page.fill('#f-0-Id', 'EM01-1');
  await page.fill('#f-0-Age', age);
  await page.fill('#f-0-AEPatGroup', '10');
  for (const [name, codes] of [['Invest', invest], ['Treat', treat]]) {
    await page.focus(`#f-0-${name}-0`);
    await page.evaluate(([id, text]) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.getElementById(id).dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true,
                                                                               cancelable: true }));
    }, [`f-0-${name}-0`, codes]);
  }
}

test('an emergency attendance typed in groups as the service groups it, and its link reproduces it', async () => {
  const page = await openPage();
  await typeEmergency(page);
  const request = await requestShown(page);
  assert.deepEqual(request, {
    Group: 'EM',
    Spell: { Id: 'EM01', Episodes: [{ Id: 'EM01-1', Age: '58', AEPatGroup: '10', Invest: ['03', '05'],
                                      Treat: ['02', '05'] }] },
  });
  await group(page);
  const answer = await serviceAnswer(request);
  assert.equal(await page.textContent('#result-hrg'), answer.Episodes[0].HRG);
  assert.equal(await page.textContent('#result-success'), String(answer.Success));
  assert.equal(await page.textContent('#output-episode-0 [data-item="HRG"]'), answer.Episodes[0].HRG);
  await page.screenshot({ path: screenshotPath('page-record-emergency'), fullPage: true });

  // The address holds the record: opened again, the same form, the same group.
  const address = page.url();
  assert.match(address, /#record=/);
  // Copied as a request document, and as a link.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: service.origin });
  await page.click('#copy-request');
  await page.waitForFunction(() => /copied/.test(document.getElementById('copy-status').textContent));
  assert.deepEqual(JSON.parse(await page.evaluate(() => navigator.clipboard.readText())), request);
  await page.click('#copy-link');
  await page.waitForFunction(() => /link is copied/.test(document.getElementById('copy-status').textContent));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
  const again = await watchedPage(browser, 1280);
  await again.goto(address);
  await again.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await requestShown(again), request);
  assert.equal(await again.inputValue('#f-0-Invest-1'), '05');
  await group(again);
  assert.equal(await again.textContent('#result-hrg'), answer.Episodes[0].HRG);

  // From the keyboard: the tabs move with the arrow keys, Group is reached.
  await again.focus('#tab-record');
  await again.keyboard.press('ArrowRight');
  assert.equal(await again.getAttribute('#tab-extract', 'aria-selected'), 'true');
  assert.equal(await again.isVisible('#view-record'), false);
  await again.keyboard.press('ArrowLeft');
  assert.equal(await again.isVisible('#view-record'), true);
  // Every input has a label.
  const unlabelled = await again.$$eval('input:not([type="file"]), select, textarea', (inputs) =>
    inputs.filter((input) => input.labels.length === 0 && !input.getAttribute('aria-label')).map((input) => input.id));
  assert.deepEqual(unlabelled, []);
  assertOwnOrigin(page);
  assertOwnOrigin(again);
  await page.close();
  await again.close();
});

test('an admitted spell of three episodes groups as the service groups it', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'APC');
  await page.fill('#f-spell-Id', 'APC02');
  await page.fill('#f-0-Age', '67');
  await page.fill('#f-0-SEX', '1');
  await page.fill('#f-0-ADMIMETH', '21');
  await page.fill('#f-0-EpiDur', '2');
  await page.fill('#f-0-Diagnosis-0', 'i210');  // upper-cased as typed
  // The second and third episodes are copies of the one before: the items
  // that persist on copy are kept.
  await page.click('#add-episode');
  assert.equal(await page.inputValue('#f-1-Age'), '67');
  assert.equal(await page.inputValue('#f-1-Id'), '2');
  await page.fill('#f-1-EpiDur', '5');
  await page.fill('#f-1-MAINSPEF', '320');
  await page.fill('#f-1-Diagnosis-0', 'I219');
  await page.click('#f-1-Diagnosis [data-action="add-row"]');
  await page.fill('#f-1-Diagnosis-1', 'N180');
  await page.fill('#f-1-Procedure-0', 'K401');
  await page.click('#add-episode');
  await page.fill('#f-2-EpiDur', '3');
  await page.fill('#f-2-DISDEST', '19');
  await page.fill('#f-2-Diagnosis-0', 'J180');
  await page.click('#request-options > summary');
  await page.fill('#extra-spell-items', 'Diagnosis, SpellEpiDurValue');
  const request = await requestShown(page);
  assert.equal(request.Spell.Episodes.length, 3);
  assert.deepEqual(request.Spell.Episodes.map((episode) => episode.Id), ['1', '2', '3']);
  assert.deepEqual(request.Spell.Episodes[0].Diagnosis, ['I210']);
  assert.deepEqual(request.Spell.Episodes[1].Diagnosis, ['I219', 'N180']);
  assert.deepEqual(request.ExtraSpellItems, ['Diagnosis', 'SpellEpiDurValue']);
  await group(page);
  const answer = await serviceAnswer(request);
  assert.ok(typeof answer.HRG === 'string' && answer.HRG !== '', 'the sample spell has a spell HRG');
  assert.equal(await page.textContent('#result-hrg'), answer.HRG);
  assert.equal(await page.textContent('#output-spell [data-item="HRG"]'), answer.HRG);
  for (let e = 0; e < 3; e++) {
    assert.equal(await page.textContent(`#output-episode-${e} [data-item="HRG"]`), answer.Episodes[e].HRG);
  }
  await page.screenshot({ path: screenshotPath('page-record-admitted'), fullPage: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: screenshotPath('page-record') });
  // Removing an episode keeps the others, in order.
  await page.click('#episode-1 [data-action="remove-episode"]');
  assert.deepEqual((await requestShown(page)).Spell.Episodes.map((episode) => episode.Id), ['1', '3']);
  await page.setViewportSize({ width: 400, height: 900 });
  await assertFitsWidth(page, 400);
  await page.screenshot({ path: screenshotPath('page-record-400px'), fullPage: true });
  assertOwnOrigin(page);
  await page.close();
});

test('an error appears beside the field it names', async () => {
  const page = await openPage();
  await typeEmergency(page, { age: 'abc', invest: '03\nzz' });
  await group(page);
  const answer = await serviceAnswer(await requestShown(page));
  const errors = answer.Episodes[0].Errors;
  assert.ok(errors.some((error) => error.Field === 'Age'));
  assert.ok(errors.some((error) => error.Field === 'Invest' && error.Index === '1'));
  assert.equal(await page.textContent('#result-success'), 'false');
  // Beside the field, and the field marked invalid.
  const ageError = errors.find((error) => error.Field === 'Age');
  assert.equal(await page.isVisible('#f-0-Age-error'), true);
  assert.match(await page.textContent('#f-0-Age-error'), new RegExp(ageError.Message));
  assert.equal(await page.getAttribute('#f-0-Age', 'aria-invalid'), 'true');
  // A list's error beside its element.
  assert.equal(await page.isVisible('#f-0-Invest-1-error'), true);
  assert.match(await page.textContent('#f-0-Invest-1-error'), /zz/);
  assert.equal(await page.getAttribute('#f-0-Invest-0', 'aria-invalid'), null);
  // The answer's list of errors takes the keyboard to the field.
  await page.click('#answer-errors button >> text=Age');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'f-0-Age');
  await page.screenshot({ path: screenshotPath('page-record-errors'), fullPage: true });
  // Put right and grouped again: the answer is the new one, the errors gone.
  await page.fill('#f-0-Age', '58');
  await page.fill('#f-0-Invest-1', '05');
  await group(page);
  const fixed = await serviceAnswer(await requestShown(page));
  assert.equal(fixed.Success, true);
  assert.equal(await page.textContent('#result-success'), 'true');
  assert.equal(await page.textContent('#result-hrg'), fixed.Episodes[0].HRG);
  assert.equal(await page.isVisible('#f-0-Age-error'), false);
  assert.equal(await page.getAttribute('#f-0-Age', 'aria-invalid'), null);
  assert.equal(await page.isVisible('#f-0-Invest-1-error'), false);
  assertOwnOrigin(page);
  await page.close();
});

test('a request document loads back, pasted or from a file, and a bad one is refused', async () => {
  const page = await openPage();
  const text = fs.readFileSync(sample('apc-emergency-three-episodes.json'), 'utf8');
  const document = JSON.parse(text);
  await page.fill('#load-text', text);
  await page.click('#load-pasted');
  assert.match(await page.textContent('#load-status'), /3 episodes/);
  assert.deepEqual(await requestShown(page), document);
  assert.equal(await page.inputValue('#f-1-Procedure-1'), 'Y534');
  await group(page);
  const answer = await serviceAnswer(document);
  assert.equal(await page.textContent('#result-hrg'), answer.HRG);

  // From a file: the emergency sample.
  await page.setInputFiles('#load-file', sample('em-chest-pain.json'));
  await page.waitForFunction(() => document.getElementById('mode').value === 'EM');
  assert.deepEqual(await requestShown(page), JSON.parse(fs.readFileSync(sample('em-chest-pain.json'), 'utf8')));

  // Refused whole, with the reason, the record left as it was.
  for (const [bad, reason] of [['{"Group":"EM",', /not JSON/], ['{"Group":"XX","Spell":{}}', /names no mode/],
                               ['[1]', /not a JSON object/], ['{"Group":"EM"}', /no "Spell"/]]) {
    await page.fill('#load-text', bad);
    await page.click('#load-pasted');
    assert.match(await page.textContent('#load-status'), reason);
    assert.equal((await requestShown(page)).Group, 'EM');
  }
  // A member the form cannot hold is named, not dropped in silence.
  await page.fill('#load-text', JSON.stringify({ Group: 'EM', Spell: { Id: '1', Episodes: [{ Id: '1', Foo: 'x' }] } }));
  await page.click('#load-pasted');
  assert.match(await page.textContent('#load-status'), /Left out.*Foo/);
  await page.screenshot({ path: screenshotPath('page-record-loaded'), fullPage: true });
  assertOwnOrigin(page);
  await page.close();
});

test('the explanation opens step by step, each table row with its line and key fields', async () => {
  const probe = await fetch(service.origin + '/v1/explain', { method: 'POST',
                                                              body: fs.readFileSync(sample('em-chest-pain.json')) });
  assert.equal(probe.status, 200);
  const page = await openPage();
  await page.setInputFiles('#load-file', sample('em-chest-pain.json'));
  await page.waitForFunction(() => document.getElementById('mode').value === 'EM');
  await page.click('#explain');
  await page.waitForSelector('#explanation[data-state]');
  assert.equal(await page.getAttribute('#explanation', 'data-state'), 'explained');
  const expected = await probe.json();
  // The answer beside it is the explanation's own response.
  assert.equal(await page.textContent('#result-hrg'), expected.Response.Episodes[0].HRG);
  // Closed below the records, opened one step at a time.
  const closed = await page.$$eval('#explanation-tree details:not([open])', (nodes) => nodes.length);
  assert.ok(closed > 0);
  const step = page.locator('#explanation-tree li[data-kind="step"] > details').first();
  await step.locator('> summary').click();
  assert.equal(await step.getAttribute('open'), '');
  await page.click('#explanation-open-all');
  const rows = await page.$$eval('#explanation-tree .table-row', (nodes) =>
    nodes.map((node) => [node.dataset.table, Number(node.dataset.line)]));
  assert.ok(rows.length > 0 && rows.every(([table, line]) => table.endsWith('.csv.enc') && line > 0));
  assert.ok(await page.isVisible('#explanation-tree .table-row dl.keys'));
  await page.screenshot({ path: screenshotPath('page-explanation-1280'), fullPage: true });
  // Closed again, then the record, its first step with a lookup and that
  // lookup's first gate opened, as a coder would.
  await page.click('#explanation-close-all');
  assert.equal(await page.isVisible('#explanation-tree li[data-kind="step"]'), false);
  await page.locator('#explanation-tree > li > details > summary').first().click();
  const withLookup = page.locator('#explanation-tree li[data-kind="step"]:has(li[data-kind="lookup"]) > details')
    .first();
  await withLookup.locator('> summary').click();
  const lookup = withLookup.locator('li[data-kind="lookup"] > details').first();
  await lookup.locator('> summary').click();
  await lookup.locator('li[data-kind="gate"] > details > summary').first().click();
  assert.ok(await lookup.locator('.table-row').first().isVisible());
  await page.locator('#explanation').screenshot({ path: screenshotPath('page-explanation') });

  // An admitted spell of three episodes, every condition: a record for each
  // episode and the spell, and each outcome the answer's.
  const spellText = fs.readFileSync(sample('apc-emergency-three-episodes.json'));
  const all = await fetch(service.origin + '/v1/explain?level=all', { method: 'POST', body: spellText });
  assert.equal(all.status, 200);
  const spell = await all.json();
  await page.setInputFiles('#load-file', sample('apc-emergency-three-episodes.json'));
  await page.waitForFunction(() => document.getElementById('mode').value === 'APC');
  await page.selectOption('#explain-level', 'all');
  // Loading a document put the explanation away; it is asked for again.
  assert.equal(await page.isVisible('#explanation'), false);
  await page.click('#explain');
  await page.waitForSelector('#explanation[data-state]');
  assert.equal(await page.getAttribute('#explanation', 'data-state'), 'explained');
  assert.equal(await page.textContent('#result-hrg'), spell.Response.HRG);
  const records = await page.$$eval('#explanation-tree > li[data-kind="record"] > details > summary strong',
                                    (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(records,
                   spell.Trace.filter((event) => event.Kind === 'record').map((event) =>
                     event.Record === 'spell' ? `Spell (Id ${event.Id})` : `Episode ${event.Episode} (Id ${event.Id})`));
  const outcomes = await page.$$eval('#explanation-tree > li[data-kind="outcome"]',
                                     (nodes) => nodes.map((node) => node.textContent));
  const hrgs = [spell.Response.HRG, ...spell.Response.Episodes.map((episode) => episode.HRG)];
  assert.equal(outcomes.length, 4);
  for (const hrg of hrgs) assert.ok(outcomes.some((text) => text.includes(`HRG ${hrg}`)), hrg);
  assert.ok(await page.locator('#explanation-tree li[data-kind="condition"]').count() > 0,
            'every condition is drawn at that level');
  assertOwnOrigin(page);
  await page.close();
});

test('a service that cannot explain is said to, and the page stays usable', async () => {
  // A service of a build without explanations answers 501 with a problem document.
  const page = await openPage();
  await page.route(service.origin + '/v1/explain?*', (route) => route.fulfill({
    status: 501, contentType: 'application/problem+json',
    body: JSON.stringify({ type: 'about:blank', title: 'Not Implemented', status: 501,
                           detail: 'explanations are not available in this version of the service' }),
  }));
  await typeEmergency(page);
  await page.click('#explain');
  await page.waitForSelector('#explanation[data-state]');
  assert.equal(await page.getAttribute('#explanation', 'data-state'), 'unavailable');
  assert.match(await page.textContent('#explain-unavailable'), /cannot explain.*not available in this version/);
  await group(page);
  assert.equal(await page.getAttribute('#result', 'data-state'), 'answered');
  await page.screenshot({ path: screenshotPath('page-explanation-unavailable'), fullPage: true });
  assert.deepEqual(page.casemix.errors.filter((text) => !/501/.test(text)), []);
  await page.close();
});

// A small explanation document of the form POST /v1/explain answers
// (version 1), with a text meant to be taken for markup.
const kHostile = '<img src=x onerror="window.__hostile=1">';
const kExplanation = {
  Explain: { Version: '1', Level: 'decisions' },
  // The answer's episode Id is drawn beside the tree, the row's key field in it.
  Response: { Success: true, Id: 'EM01', Episodes: [{ Id: kHostile, Success: true, HRG: 'VB03Z' }] },
  Trace: [{
    Kind: 'record', Record: 'episode', Episode: 1, Id: 'EM01-1',
    Events: [
      { Kind: 'step', Step: 'InputChecks' },
      { Kind: 'step', Step: 'Pairs', Events: [
        { Kind: 'lookup', Chapter: 'EM', Field: 'Combination', Value: 'I 03+T 05', Groups: 1, Events: [
          { Kind: 'gate', Rule: 'Always', Held: true,
            Row: { Table: 'TriggerAndRulesToHrg.csv.enc', Line: 69, Keys: { Chapter: 'EM', HRG: 'VB03Z' } } },
          { Kind: 'selected', HRG: 'VB03Z',
            Row: { Table: 'TriggerAndRulesToHrg.csv.enc', Line: 69, Keys: { Value: kHostile } } },
        ] },
        { Kind: 'decision', Decision: 'PairKept', Value: 'VB03Z', Because: 'the first pair with a row' },
      ] },
      { Kind: 'outcome', Record: 'episode', Episode: 1, Id: 'EM01-1', Success: true, HRG: 'VB03Z' },
    ],
  }],
};

test('an explanation document is drawn as a tree that opens one step at a time, its texts as text', async () => {
  const page = await openPage();
  let asked = null;
  await page.route(service.origin + '/v1/explain?*', (route) => {
    asked = route.request();
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(kExplanation) });
  });
  await typeEmergency(page);
  await page.selectOption('#explain-level', 'all');
  await page.click('#explain');
  await page.waitForSelector('#explanation[data-state="explained"]');
  // The record's request document, at the level chosen.
  assert.equal(new URL(asked.url()).searchParams.get('level'), 'all');
  assert.deepEqual(JSON.parse(asked.postData()), await requestShown(page));
  // The record is open, its steps closed.
  assert.equal(await page.locator('#explanation-tree > li > details').getAttribute('open'), '');
  const pairs = page.locator('#explanation-tree li[data-kind="step"] > details').first();
  assert.equal(await pairs.getAttribute('open'), null);
  assert.equal(await page.isVisible('#explanation-tree li[data-kind="lookup"]'), false);
  await pairs.locator('> summary').focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#explanation-tree li[data-kind="lookup"]'), true);
  assert.equal(await page.isVisible('#explanation-tree li[data-kind="gate"]'), false);
  await page.locator('#explanation').screenshot({ path: screenshotPath('page-explanation-document') });
  await page.click('#explanation-open-all');
  const rows = await page.$$eval('#explanation-tree .table-row', (nodes) =>
    nodes.map((node) => [node.dataset.table, node.dataset.line, node.querySelector('.where').textContent]));
  assert.deepEqual(rows.map(([table, line]) => [table, line]),
                   [['TriggerAndRulesToHrg.csv.enc', '69'], ['TriggerAndRulesToHrg.csv.enc', '69']]);
  assert.match(rows[0][2], /TriggerAndRulesToHrg\.csv\.enc, line 69/);
  assert.match(await page.textContent('#explanation-tree li[data-kind="decision"]'), /because the first pair/);
  // The texts stay text: shown as they are, nothing run.
  assert.match(await page.textContent('#explanation-tree'), /<img src=x onerror=/);
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
  assert.match(await page.textContent('#result'), /<img src=x onerror=/);
  assert.equal(await page.$$eval('#explanation-tree img, #result img', (nodes) => nodes.length), 0);
  await page.click('#explanation-close-all');
  assert.equal(await page.isVisible('#explanation-tree li[data-kind="step"]'), false);
  await page.close();
});

test('a service with an API key: the page opens, asks for the key once, and then groups', async () => {
  const work = workFolder('page-api-key');
  fs.writeFileSync(path.join(work, 'api-key'), 'page-test-key\n');
  const keyed = await startService(['--api-key-file', path.join(work, 'api-key')]);
  try {
    const page = await watchedPage(browser, 1280);
    await page.goto(keyed.origin + '/');
    await page.waitForSelector('#key-form:not([hidden])');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'api-key');
    await page.screenshot({ path: screenshotPath('page-api-key'), fullPage: true });
    await page.fill('#api-key', 'page-test-key');
    await page.press('#api-key', 'Enter');
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.isVisible('#key-form'), false);
    await typeEmergency(page);
    await group(page);
    assert.match(await page.textContent('#result-hrg'), /^[A-Z]{2}\d{2}[A-Z]$/);
    // The key is kept in this tab only, never in the address.
    assert.doesNotMatch(page.url(), /page-test-key/);
    assert.equal(await page.evaluate(() => localStorage.length), 0);
    assert.deepEqual(page.casemix.errors.filter((text) => !/401/.test(text)), []);
    await page.close();
  } finally {
    await keyed.stop();
  }
});

// The CSV files a download link of the page holds.
async function downloaded(page, name) {
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.click(`#extract-downloads [data-file="${name}"]`)]);
  return fs.readFileSync(await download.path(), 'utf8');
}

test('an extract uploaded is grouped with a progress bar, counted and written as casemix group does', async () => {
  const work = workFolder('page-extract');
  // The APC sample with a damaged row and a blank line.
  const extract = path.join(work, 'extract.csv');
  fs.writeFileSync(extract, fs.readFileSync(sample('apc.csv'), 'utf8') + '\nAPC99,1,RX1\n');
  const run = casemix(['group', '--reference', path.relative(work, reference()), '--mode', 'APC', '-q',
                       '--summary', 'summary.json', '-o', 'out', 'extract.csv'], work);
  assert.ok(run.status === 0 || run.status === 2, run.stderr);
  const summary = JSON.parse(fs.readFileSync(path.join(work, 'summary.json'), 'utf8'));

  const page = await openPage();
  await page.click('#tab-extract');
  await page.selectOption('#extract-mode', 'APC');
  await page.setInputFiles('#extract-file', extract);
  await page.waitForSelector('#extract-result[data-ready="true"], #extract-failed', { timeout: 60000 });
  assert.equal(await page.isVisible('#extract-failed'), false);
  // Every count the page draws is the run's own.
  const drawn = await page.$$eval('#extract-counts-table [data-count]', (cells) =>
    cells.map((cell) => [cell.dataset.count, cell.textContent]));
  assert.ok(drawn.length >= 10);
  for (const [key, text] of drawn) assert.equal(count(text), summary[key], key);
  // The chart of the most frequent HRGs: the episodes' HRGs of the output.
  const bars = await page.$$eval('#extract-hrg-chart .bar-row', (rows) =>
    rows.map((row) => [row.dataset.label, Number(row.dataset.value)]));
  assert.ok(bars.length > 0);
  const spells = fs.readFileSync(path.join(work, 'out', 'spells.csv'), 'utf8').trim().split('\n').slice(1);
  const hrgColumn = fs.readFileSync(path.join(work, 'out', 'spells.csv'), 'utf8').split('\n')[0].split(',')
    .indexOf('HRG');
  const expected = new Map();
  for (const line of spells) {
    const hrg = line.split(',')[hrgColumn];
    expected.set(hrg === '' ? '(no HRG)' : hrg, (expected.get(hrg === '' ? '(no HRG)' : hrg) || 0) + 1);
  }
  for (const [label, value] of bars) assert.equal(value, expected.get(label), label);
  assert.ok(await page.isVisible('#extract-errors-by-message'));
  assert.ok(await page.isVisible('#extract-errors-by-field'));
  // The three files, byte for byte casemix group's.
  for (const name of ['episodes.csv', 'spells.csv', 'errors.csv']) {
    assert.equal(await downloaded(page, name), fs.readFileSync(path.join(work, 'out', name), 'utf8'), name);
  }
  await page.evaluate(() => document.activeElement.blur());
  await page.screenshot({ path: screenshotPath('page-extract-1280'), fullPage: true });
  await page.locator('#extract-result').screenshot({ path: screenshotPath('page-extract') });
  await page.setViewportSize({ width: 400, height: 900 });
  await assertFitsWidth(page, 400);
  await page.screenshot({ path: screenshotPath('page-extract-400px'), fullPage: true });
  assertOwnOrigin(page);
  await page.close();
});

test('a JSON Lines extract and a file that is not one are handled', async () => {
  const work = workFolder('page-extract-jsonl');
  const lines = ['em-chest-pain.json', 'apc-day-case.json', 'nac-assessment.json']
    .map((name) => JSON.stringify(JSON.parse(fs.readFileSync(sample(name), 'utf8'))));
  fs.writeFileSync(path.join(work, 'requests.jsonl'), lines.join('\n') + '\n{"Group":\n');
  const run = casemix(['group', '--reference', path.relative(work, reference()), '-q', '--summary', 'summary.json',
                       '-o', 'responses.jsonl', 'requests.jsonl'], work);
  assert.ok(run.status === 0 || run.status === 2, run.stderr);
  const summary = JSON.parse(fs.readFileSync(path.join(work, 'summary.json'), 'utf8'));
  const page = await openPage();
  await page.click('#tab-extract');
  await page.setInputFiles('#extract-file', path.join(work, 'requests.jsonl'));
  await page.waitForSelector('#extract-result[data-ready="true"], #extract-failed', { timeout: 60000 });
  for (const key of ['RecordsRead', 'Spells', 'SpellsGrouped', 'EpisodesGrouped', 'UnusableRequests']) {
    assert.equal(count(await page.textContent(`#extract-counts-table [data-count="${key}"]`)), summary[key], key);
  }
  assert.equal(await downloaded(page, 'responses.jsonl'),
               fs.readFileSync(path.join(work, 'responses.jsonl'), 'utf8'));
  await page.screenshot({ path: screenshotPath('page-extract-jsonl'), fullPage: true });
  // A binary file is refused with its reason, before anything is sent.
  fs.writeFileSync(path.join(work, 'binary.csv'), Buffer.alloc(64));
  await page.setInputFiles('#extract-file', path.join(work, 'binary.csv'));
  await page.waitForSelector('#extract-failed');
  assert.match(await page.textContent('#extract-failed'), /not text/);
  await page.screenshot({ path: screenshotPath('page-extract-refused'), fullPage: true });
  assertOwnOrigin(page);
  await page.close();
});
