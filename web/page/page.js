// The page of casemix serve: reads the service's schema and the field types
// of the item names, then runs the two views, one record and an extract.
// The page's address keeps the view and the record ("#record=..." holds
// the request document, base64url of its UTF-8 text), so a link reproduces
// the case; the address's fragment never reaches any server.
import { getJson, setKey, whenKeyWanted } from './api.js';
import { modesOf } from './extract-run.js';
import { ExtractView } from './extract.js';
import { RecordView } from './record.js';

const $ = (id) => document.getElementById(id);

function showAlert(text) {
  const alert = $('page-alert');
  alert.textContent = text;
  alert.hidden = !text;
}

function askForKey() {
  const form = $('key-form');
  if (!form.hidden) return;
  form.hidden = false;
  $('api-key').focus();
}

$('key-form').addEventListener('submit', (event) => {
  event.preventDefault();
  setKey($('api-key').value.trim());
  // The record is in the address: loading again keeps it.
  location.reload();
});
whenKeyWanted(askForKey);

// The views as tabs: arrow keys move between them, Home and End to the ends.
const tabs = [$('tab-record'), $('tab-extract')];
const views = { record: $('view-record'), extract: $('view-extract') };
let recordView = null;

function addressParameters() {
  return new URLSearchParams(location.hash.replace(/^#/, ''));
}

export function writeAddress(changes) {
  const parameters = addressParameters();
  for (const [key, value] of Object.entries(changes)) {
    if (value === null || value === undefined || value === '') parameters.delete(key);
    else parameters.set(key, value);
  }
  const text = parameters.toString();
  history.replaceState(null, '', text ? '#' + text : location.pathname + location.search);
}

function select(view, { focus = false, record = true } = {}) {
  for (const tab of tabs) {
    const chosen = tab.getAttribute('aria-controls') === 'view-' + view;
    tab.setAttribute('aria-selected', String(chosen));
    tab.tabIndex = chosen ? 0 : -1;
    if (chosen && focus) tab.focus();
  }
  for (const [name, panel] of Object.entries(views)) panel.hidden = name !== view;
  if (record) writeAddress({ view: view === 'record' ? null : view });
}

for (const tab of tabs) {
  tab.addEventListener('click', () => select(tab.getAttribute('aria-controls').replace('view-', '')));
  tab.addEventListener('keydown', (event) => {
    const index = tabs.indexOf(tab);
    let next = null;
    if (event.key === 'ArrowRight') next = tabs[(index + 1) % tabs.length];
    else if (event.key === 'ArrowLeft') next = tabs[(index + tabs.length - 1) % tabs.length];
    else if (event.key === 'Home') next = tabs[0];
    else if (event.key === 'End') next = tabs[tabs.length - 1];
    if (!next) return;
    event.preventDefault();
    select(next.getAttribute('aria-controls').replace('view-', ''), { focus: true });
  });
}

async function start() {
  let schema;
  let itemTypes;
  try {
    [schema, itemTypes] = await Promise.all([getJson('/v1/schema'), getJson('/page/item-types.json')]);
  } catch (error) {
    $('reference-line').textContent = '';
    showAlert(`The page cannot read the service's schema: ${error.message}. Nothing can be grouped until it can.`);
    document.body.dataset.ready = 'false';
    return;
  }
  const modes = modesOf(schema);
  if (modes.size === 0) {
    showAlert('The service publishes no grouping mode: its reference set is not prepared.');
  }
  getJson('/v1/reference').then((reference) => {
    const id = reference.set_id ? reference.set_id.slice(0, 12) : 'none';
    $('reference-line').textContent = `Reference set ${id}… (generation ${reference.generation}), ` +
      `prepared ${reference.prepared_at || 'never'}; schema ${schema.SchemaHeader?.Version || ''}.`;
  }).catch(() => {
    $('reference-line').textContent = `Schema ${schema.SchemaHeader?.Version || ''}.`;
  });

  recordView = new RecordView({ modes, writeAddress, showAlert });
  new ExtractView({ modes, itemTypes, showAlert });
  const parameters = addressParameters();
  recordView.start(parameters.get('record'));
  select(parameters.get('view') === 'extract' ? 'extract' : 'record', { record: false });
  document.body.dataset.ready = 'true';
}

start();
