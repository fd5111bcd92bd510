// The view "One record": a form built from the schema of the chosen mode
// (every input field with its published attributes; list items as rows that
// can be added, removed and pasted into as a column of codes; the episodes of
// a spell), grouped by POST /v1/group and explained by POST /v1/explain.
// The record is kept as its request document, which the page's address
// holds, which can be copied, and which can be loaded back.
//
// The schema's attributes: "required" (and "requiredLimit" for a list: that
// many elements), "default" (the value a new record starts with), "uppercase"
// (codes upper-cased as typed), "date" (eight digits, year, month, day),
// "persistOnCopy" (kept when an episode is made as a copy of another;
// "persistOnCopyLimit": that many elements of a list) and "incrementOnCopy"
// (carried over increased by that amount: a day count by days, a date by
// days).
import { call, problemDetail } from './api.js';
import { renderExplanation } from './explanation.js';

/* global CasemixCharts */

const $ = (id) => document.getElementById(id);

function element(name, attributes, text) {
  return CasemixCharts.element(name, attributes, text);
}

// The UTF-8 text of `text` as base64url, and back.
export function toAddressText(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function fromAddressText(text) {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

// The codes of a pasted text: one a line, or separated by commas, semicolons
// or tabs; blanks around each dropped, empty ones left out.
export function pastedCodes(text) {
  return text.split(/[\r\n,;\t]+/).map((code) => code.trim()).filter((code) => code !== '');
}

// A value carried over increased by `amount`: a date (eight digits) by that
// many days, a whole number by that amount; anything else as it stands.
export function incremented(value, amount, isDate) {
  const step = Number(amount);
  if (!Number.isFinite(step) || typeof value !== 'string') return value;
  if (isDate && /^\d{8}$/.test(value)) {
    const date = new Date(Date.UTC(Number(value.slice(0, 4)), Number(value.slice(4, 6)) - 1,
                                   Number(value.slice(6, 8))));
    if (Number.isNaN(date.getTime())) return value;
    date.setUTCDate(date.getUTCDate() + step);
    const pad = (n, width) => String(n).padStart(width, '0');
    return pad(date.getUTCFullYear(), 4) + pad(date.getUTCMonth() + 1, 2) + pad(date.getUTCDate(), 2);
  }
  if (/^-?\d+$/.test(value)) return String(Number(value) + step);
  return value;
}

const isList = (field) => field.Type === 'stringarray';
const attribute = (field, name) => field[name] === 'true';

// A record's values: {name: text or [texts]}, in the fields' order.
function defaults(fields) {
  const values = {};
  for (const field of fields) {
    if (field.Name === 'Id') continue;
    if (field.default === undefined) continue;
    values[field.Name] = isList(field) ? [field.default] : field.default;
  }
  return values;
}

// The episode made as a copy of `source`: the items that persist on copy
// (a list's first persistOnCopyLimit elements), those that increase on copy,
// the defaults for the rest.
export function copiedEpisode(fields, source) {
  const values = defaults(fields);
  for (const field of fields) {
    const name = field.Name;
    const value = source[name];
    if (name === 'Id' || value === undefined) continue;
    if (field.incrementOnCopy !== undefined) {
      values[name] = isList(field) ? value : incremented(value, field.incrementOnCopy, attribute(field, 'date'));
    } else if (attribute(field, 'persistOnCopy')) {
      if (isList(field)) {
        const limit = field.persistOnCopyLimit !== undefined ? Number(field.persistOnCopyLimit) : Infinity;
        values[name] = value.slice(0, limit);
      } else {
        values[name] = value;
      }
    }
  }
  return values;
}

export class RecordView {
  constructor({ modes, writeAddress, showAlert }) {
    this.modes = modes;
    this.writeAddress = writeAddress;
    this.showAlert = showAlert;
    this.mode = null;
    this.spell = {};
    this.episodes = [];
    this.inputs = new Map();  // "spell:NAME", "E:NAME" (E the episode's index) -> the field's box
    this.addressTimer = 0;
    this.busy = false;

    const select = $('mode');
    for (const mode of modes.values()) {
      select.append(element('option', { value: mode.name }, `${mode.name}: ${mode.description || mode.name}`));
    }
    select.addEventListener('change', () => this.newRecord(select.value));
    $('new-record').addEventListener('click', () => this.newRecord(select.value));
    $('add-episode').addEventListener('click', () => this.addEpisode());
    $('record-form').addEventListener('submit', (event) => {
      event.preventDefault();
      this.group();
    });
    $('explain').addEventListener('click', () => this.explain());
    for (const id of ['extra-episode-items', 'extra-spell-items']) {
      $(id).addEventListener('input', () => this.changed());
    }
    $('copy-request').addEventListener('click', () => this.copy($('request-text').value, 'The request document'));
    $('copy-link').addEventListener('click', () => {
      this.writeAddressNow();
      this.copy(location.href, 'The link');
    });
    $('load-pasted').addEventListener('click', () => this.loadText($('load-text').value, 'the pasted document'));
    $('load-file').addEventListener('change', async (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) await this.loadFile(file);
    });
    const pasteBox = $('load-text');
    pasteBox.addEventListener('dragover', (event) => event.preventDefault());
    pasteBox.addEventListener('drop', async (event) => {
      const file = event.dataTransfer?.files?.[0];
      if (!file) return;
      event.preventDefault();
      await this.loadFile(file);
    });
  }

  // The record of the address, when it holds one; else a new record.
  start(addressRecord) {
    if (addressRecord) {
      let text = null;
      try {
        text = fromAddressText(addressRecord);
      } catch {
        this.loadStatus('The record in the page\'s address is damaged (not base64url of UTF-8 text): a new ' +
                        'record was started instead.', true);
      }
      if (text !== null && this.loadText(text, 'the page\'s address')) return;
    }
    this.newRecord($('mode').value || [...this.modes.keys()][0]);
  }

  newRecord(modeName) {
    const mode = this.modes.get(modeName);
    if (!mode) return;
    this.mode = mode;
    $('mode').value = mode.name;
    this.spell = defaults(mode.inputSpellFields);
    this.spell.Id = '1';
    const episode = defaults(mode.inputEpisodeFields);
    episode.Id = '1';
    this.episodes = [episode];
    $('extra-episode-items').value = '';
    $('extra-spell-items').value = '';
    this.render();
    this.clearAnswer();
    this.changed();
  }

  // ---- The form.

  render() {
    const mode = this.mode;
    $('mode-description').textContent = `${mode.description || mode.name}: ` +
      (mode.maxEpisodes === 1 ? 'one episode a spell.' : `up to ${mode.maxEpisodes} episodes a spell.`);
    this.inputs.clear();
    const spellFields = $('spell-fields');
    spellFields.replaceChildren(...mode.inputSpellFields.map((field) => this.fieldBox(field, this.spell, 'spell')));
    const list = $('episodes');
    list.replaceChildren(...this.episodes.map((episode, index) => this.episodeBox(episode, index)));
    this.updateEpisodeTools();
  }

  updateEpisodeTools() {
    const full = this.episodes.length >= this.mode.maxEpisodes;
    $('add-episode').disabled = full;
    $('add-episode').hidden = this.mode.maxEpisodes === 1;
    $('episode-limit').textContent = this.mode.maxEpisodes === 1 ? ''
      : `${this.episodes.length} of at most ${this.mode.maxEpisodes} episodes` +
        (full ? ': the spell is full' : '; a new episode is a copy of the last one (its items that persist on copy)');
  }

  episodeBox(episode, index) {
    const box = element('fieldset', { class: 'episode', id: `episode-${index}`, 'data-episode': String(index) });
    box.append(element('legend', {}, this.mode.maxEpisodes === 1 ? 'Episode' : `Episode ${index + 1}`));
    if (this.mode.maxEpisodes > 1) {
      const tools = element('div', { class: 'episode-tools' });
      const copy = element('button', { type: 'button', class: 'small', 'data-action': 'copy-episode' },
                           `Copy episode ${index + 1} as a new episode`);
      copy.disabled = this.episodes.length >= this.mode.maxEpisodes;
      copy.addEventListener('click', () => this.addEpisode(index));
      const remove = element('button', { type: 'button', class: 'small', 'data-action': 'remove-episode' },
                             `Remove episode ${index + 1}`);
      remove.disabled = this.episodes.length === 1;
      remove.addEventListener('click', () => this.removeEpisode(index));
      tools.append(copy, remove);
      box.append(tools);
    }
    const fields = element('div', { class: 'fields' });
    for (const field of this.mode.inputEpisodeFields) fields.append(this.fieldBox(field, episode, String(index)));
    box.append(fields);
    box.append(element('ul', { class: 'error-list', id: `episode-${index}-errors`, hidden: '' }));
    return box;
  }

  // One input field of `values` (the spell's or an episode's), in `scope`.
  fieldBox(field, values, scope) {
    const id = `f-${scope}-${field.Name}`;
    const hints = [];
    if (attribute(field, 'date')) hints.push('a date: YYYYMMDD');
    if (field.default !== undefined) hints.push(`default ${field.default}`);
    if (isList(field)) {
      if (field.requiredLimit !== undefined && attribute(field, 'required')) {
        hints.push(`at least ${field.requiredLimit} required`);
      }
      hints.push('paste a column of codes into a row');
    }
    if (attribute(field, 'persistOnCopy')) hints.push('kept on copy');
    if (field.incrementOnCopy !== undefined) hints.push(`+${field.incrementOnCopy} on copy`);
    const hintId = id + '-hint';
    const errorId = id + '-error';
    if (!isList(field)) {
      const box = element('div', { class: 'field', 'data-field': field.Name });
      const label = element('label', { for: id }, field.Name);
      if (attribute(field, 'required')) label.append(element('span', { class: 'required-mark' }, 'required'));
      const input = element('input', {
        id, name: id, autocomplete: 'off', spellcheck: 'false', 'aria-describedby': `${hintId} ${errorId}`,
        'aria-required': attribute(field, 'required') ? 'true' : undefined,
        inputmode: attribute(field, 'date') ? 'numeric' : undefined,
        class: attribute(field, 'uppercase') ? 'uppercase' : undefined,
      });
      input.value = values[field.Name] ?? '';
      input.addEventListener('input', () => {
        let text = input.value;
        if (attribute(field, 'uppercase')) text = text.toUpperCase();
        if (text === '') delete values[field.Name];
        else values[field.Name] = text;
        this.changed();
      });
      box.append(label, input, element('span', { class: 'hint', id: hintId }, hints.join('; ')),
                 element('p', { class: 'field-error', id: errorId, hidden: '' }));
      this.inputs.set(`${scope}:${field.Name}`, { box, input, errorId, list: false });
      return box;
    }
    const box = element('fieldset', { class: 'list-field', id, 'data-field': field.Name,
                                      'aria-describedby': `${hintId} ${errorId}` });
    const legend = element('legend', {}, field.Name);
    if (attribute(field, 'required')) legend.append(element('span', { class: 'required-mark' }, 'required'));
    box.append(legend, element('span', { class: 'hint', id: hintId }, hints.join('; ')));
    const rows = element('ol', { class: 'list-rows' });
    box.append(rows);
    const add = element('button', { type: 'button', class: 'small', 'data-action': 'add-row' },
                        `Add a ${field.Name} row`);
    box.append(add, element('p', { class: 'field-error', id: errorId, hidden: '' }));
    const entry = { box, rows, errorId, list: true, inputs: [] };
    this.inputs.set(`${scope}:${field.Name}`, entry);
    const current = () => (Array.isArray(values[field.Name]) ? values[field.Name] : []);
    const store = (list) => {
      // Empty rows at the end are no elements; those between are kept, so
      // that every code keeps its position.
      let end = list.length;
      while (end > 0 && list[end - 1] === '') end--;
      if (end === 0) delete values[field.Name];
      else values[field.Name] = list.slice(0, end);
    };
    const draw = (focusIndex = -1) => {
      const list = current();
      const minimum = Math.max(1, attribute(field, 'required') && field.requiredLimit !== undefined
        ? Number(field.requiredLimit) || 1 : 1);
      const shown = Math.max(list.length, minimum);
      const working = [...list];
      while (working.length < shown) working.push('');
      entry.inputs = [];
      rows.replaceChildren(...working.map((code, index) => {
        const rowId = `${id}-${index}`;
        const row = element('li', { class: 'list-row', 'data-index': String(index) });
        const input = element('input', {
          id: rowId, name: rowId, autocomplete: 'off', spellcheck: 'false',
          class: attribute(field, 'uppercase') ? 'uppercase' : undefined,
          'aria-describedby': `${rowId}-error`,
        });
        input.value = code;
        input.addEventListener('input', () => {
          const list2 = [...current()];
          while (list2.length <= index) list2.push('');
          list2[index] = attribute(field, 'uppercase') ? input.value.toUpperCase() : input.value;
          store(list2);
          this.changed();
        });
        input.addEventListener('paste', (event) => {
          const text = event.clipboardData?.getData('text') ?? '';
          const codes = pastedCodes(text);
          if (codes.length <= 1 && !/[\r\n,;\t]/.test(text.trim())) return;  // one code: typed as usual
          event.preventDefault();
          const upper = codes.map((code) => (attribute(field, 'uppercase') ? code.toUpperCase() : code));
          const list2 = [...current()];
          while (list2.length < index) list2.push('');
          list2.splice(index, list2[index] === undefined || list2[index] === '' ? 1 : 0, ...upper);
          store(list2);
          draw(index + upper.length - 1);
          this.changed();
        });
        const remove = element('button', { type: 'button', class: 'small', 'data-action': 'remove-row',
                                           'aria-label': `Remove ${field.Name} ${index + 1}` }, '×');
        remove.addEventListener('click', () => {
          const list2 = [...current()];
          list2.splice(index, 1);
          store(list2);
          draw(Math.min(index, Math.max(list2.length - 1, 0)));
          this.changed();
        });
        row.append(element('label', { for: rowId }, `${field.Name} ${index + 1}`), input, remove,
                   element('p', { class: 'field-error', id: `${rowId}-error`, hidden: '' }));
        entry.inputs.push(input);
        return row;
      }));
      if (focusIndex >= 0 && entry.inputs[focusIndex]) entry.inputs[focusIndex].focus();
    };
    add.addEventListener('click', () => {
      const list = [...current()];
      const shownRows = entry.inputs.length;
      while (list.length < shownRows) list.push('');
      list.push('');
      values[field.Name] = list;  // an empty row to type into, until the next change
      draw(list.length - 1);
    });
    entry.draw = draw;
    draw();
    return box;
  }

  addEpisode(from = this.episodes.length - 1) {
    if (this.episodes.length >= this.mode.maxEpisodes) return;
    const episode = copiedEpisode(this.mode.inputEpisodeFields, this.episodes[from]);
    const ids = new Set(this.episodes.map((e) => e.Id));
    let next = this.episodes.length + 1;
    while (ids.has(String(next))) next++;
    episode.Id = String(next);
    this.episodes.splice(from + 1, 0, episode);
    this.render();
    this.clearAnswer();
    this.changed();
    const box = $(`episode-${from + 1}`);
    box?.querySelector('input')?.focus();
  }

  removeEpisode(index) {
    if (this.episodes.length <= 1) return;
    this.episodes.splice(index, 1);
    this.render();
    this.clearAnswer();
    this.changed();
    $(`episode-${Math.min(index, this.episodes.length - 1)}`)?.querySelector('button')?.focus();
  }

  // ---- The request document.

  document() {
    const ordered = (fields, values) => {
      const out = {};
      for (const field of fields) {
        const value = values[field.Name];
        if (value === undefined) continue;
        if (Array.isArray(value)) {
          let end = value.length;
          while (end > 0 && value[end - 1] === '') end--;
          if (end > 0) out[field.Name] = value.slice(0, end);
        } else {
          out[field.Name] = value;
        }
      }
      return out;
    };
    const spell = ordered(this.mode.inputSpellFields, this.spell);
    spell.Episodes = this.episodes.map((episode) => ordered(this.mode.inputEpisodeFields, episode));
    const request = { Group: this.mode.name, Spell: spell };
    const names = (id) => $(id).value.split(/[\s,;]+/).filter((name) => name !== '');
    const extraEpisode = names('extra-episode-items');
    const extraSpell = names('extra-spell-items');
    if (extraEpisode.length > 0) request.ExtraEpisodeItems = extraEpisode;
    if (extraSpell.length > 0) request.ExtraSpellItems = extraSpell;
    return request;
  }

  changed() {
    const text = JSON.stringify(this.document(), null, 2);
    $('request-text').value = text;
    clearTimeout(this.addressTimer);
    this.addressTimer = setTimeout(() => this.writeAddressNow(), 150);
    this.markStale();
  }

  writeAddressNow() {
    clearTimeout(this.addressTimer);
    this.writeAddress({ record: toAddressText(JSON.stringify(this.document())) });
  }

  async copy(text, what) {
    const status = $('copy-status');
    try {
      await navigator.clipboard.writeText(text);
      status.textContent = `${what} is copied.`;
    } catch {
      // No clipboard access (a page not in a secure context, or refused):
      // the text is selected for the user to copy.
      const box = $('request-text');
      if (what === 'The link') box.value = text;
      box.focus();
      box.select();
      status.textContent = `The browser refused the clipboard: ${what.toLowerCase()} is selected in the box ` +
                           'above; copy it with Ctrl+C.';
      if (what === 'The link') setTimeout(() => this.changed(), 0);
    }
  }

  loadStatus(text, bad = false) {
    const status = $('load-status');
    status.textContent = text;
    status.className = bad ? 'field-error' : 'muted';
  }

  async loadFile(file) {
    if (file.size > 16 * 1024 * 1024) {
      this.loadStatus(`${file.name} holds ${file.size} bytes: more than a request document can (16 MiB).`, true);
      return;
    }
    this.loadText(await file.text(), file.name);
  }

  // Loads a request document; false, with the reason shown, when it cannot.
  loadText(text, source) {
    let request;
    try {
      request = JSON.parse(text);
    } catch (error) {
      this.loadStatus(`${source} is not JSON: ${error.message}. Nothing was loaded.`, true);
      return false;
    }
    const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
    if (!isObject(request)) {
      this.loadStatus(`${source} is not a JSON object: nothing was loaded.`, true);
      return false;
    }
    if (typeof request.Group !== 'string' || !this.modes.has(request.Group)) {
      const names = [...this.modes.keys()].join(', ');
      this.loadStatus(`${source} names no mode this service groups ("Group" is ${JSON.stringify(request.Group)}; ` +
                      `the modes are ${names}): nothing was loaded.`, true);
      return false;
    }
    if (!isObject(request.Spell)) {
      this.loadStatus(`${source} has no "Spell" object: nothing was loaded.`, true);
      return false;
    }
    const mode = this.modes.get(request.Group);
    const episodes = request.Spell.Episodes === undefined ? [{}] : request.Spell.Episodes;
    if (!Array.isArray(episodes) || episodes.length === 0 || !episodes.every(isObject)) {
      this.loadStatus(`${source}: "Episodes" is not a list of episode objects: nothing was loaded.`, true);
      return false;
    }
    if (episodes.length > mode.maxEpisodes) {
      this.loadStatus(`${source} holds ${episodes.length} episodes, and mode ${mode.name} takes at most ` +
                      `${mode.maxEpisodes}: nothing was loaded.`, true);
      return false;
    }
    // Every value the form can hold is taken; what it cannot is named.
    const left = [];
    const take = (fields, source2, where) => {
      const values = {};
      const known = new Map(fields.map((field) => [field.Name, field]));
      for (const [name, value] of Object.entries(source2)) {
        if (name === 'Episodes' && where === 'spell') continue;
        const field = known.get(name);
        if (!field) {
          left.push(`${where} ${name} (not an input item of mode ${mode.name})`);
        } else if (isList(field) && Array.isArray(value) && value.every((v) => typeof v === 'string')) {
          values[name] = [...value];
        } else if (!isList(field) && typeof value === 'string') {
          values[name] = value;
        } else {
          left.push(`${where} ${name} (${isList(field) ? 'not a list of texts' : 'not a text'})`);
        }
      }
      return values;
    };
    this.mode = mode;
    $('mode').value = mode.name;
    this.spell = take(mode.inputSpellFields, request.Spell, 'spell');
    this.episodes = episodes.map((episode, index) => take(mode.inputEpisodeFields, episode, `episode ${index + 1}`));
    const names = (value) => (Array.isArray(value) ? value.filter((v) => typeof v === 'string').join(', ') : '');
    $('extra-episode-items').value = names(request.ExtraEpisodeItems);
    $('extra-spell-items').value = names(request.ExtraSpellItems);
    for (const key of Object.keys(request)) {
      if (!['Group', 'Spell', 'ExtraEpisodeItems', 'ExtraSpellItems', 'MaxErrors'].includes(key)) {
        left.push(`"${key}" (not a member of a request)`);
      }
    }
    this.render();
    this.clearAnswer();
    this.changed();
    const episodesText = this.episodes.length === 1 ? '1 episode' : `${this.episodes.length} episodes`;
    this.loadStatus(`Loaded from ${source}: a spell of mode ${mode.name} with ${episodesText}.` +
                    (left.length > 0 ? ` Left out, since the form cannot hold them: ${left.join('; ')}.` : ''),
                    left.length > 0);
    return true;
  }

  // ---- The answer.

  clearAnswer() {
    $('result-empty').hidden = false;
    $('result-body').replaceChildren();
    $('explanation').hidden = true;
    $('explanation-body').replaceChildren();
    delete $('explanation').dataset.state;
    delete $('result').dataset.state;
    this.showErrors(null);
  }

  markStale() {
    const body = $('result-body');
    if (body.childElementCount > 0 && !body.querySelector('.stale')) {
      body.prepend(element('p', { class: 'remarks stale' }, 'The record has changed since this answer: press ' +
                                                            'Group again.'));
    }
  }

  setBusy(busy) {
    this.busy = busy;
    $('group').disabled = busy;
    $('explain').disabled = busy;
  }

  async post(path, request) {
    return call(path, { method: 'POST', body: JSON.stringify(request), type: 'application/json' });
  }

  async group() {
    if (this.busy) return;
    const request = this.document();
    this.writeAddressNow();
    delete $('result').dataset.state;
    this.setBusy(true);
    try {
      const response = await this.post('/v1/group', request);
      if (response.status !== 200) {
        this.showRefusal(response.status, await problemDetail(response));
        return;
      }
      this.showAnswer(await response.json(), request);
    } catch (error) {
      this.showRefusal(0, `the service could not be reached: ${error.message}`);
    } finally {
      this.setBusy(false);
    }
  }

  showRefusal(status, detail) {
    $('result-empty').hidden = true;
    const alert = element('div', { class: 'alert', role: 'alert', id: 'result-refused' });
    alert.append(element('strong', {}, 'Not grouped: '),
                 element('span', {}, detail || `the service answered ${status}`));
    $('result-body').replaceChildren(alert);
    $('result').dataset.state = 'refused';
    this.showErrors(null);
  }

  // The HRG a record is given: the spell's where its mode writes one, else
  // the episodes' (one, or each of several).
  static hrgOf(response) {
    if (typeof response.HRG === 'string') return response.HRG;
    const episodes = Array.isArray(response.Episodes) ? response.Episodes : [];
    const hrgs = episodes.map((episode) => (typeof episode.HRG === 'string' ? episode.HRG : null))
      .filter((hrg) => hrg !== null);
    if (hrgs.length === 0) return null;
    return hrgs.join(' · ');
  }

  showAnswer(response, request) {
    $('result-empty').hidden = true;
    const body = $('result-body');
    const nodes = [];
    if (Object.keys(response).length === 0) {
      const alert = element('div', { class: 'alert', role: 'alert', id: 'result-refused' });
      alert.append(element('strong', {}, 'Not grouped: '),
                   element('span', {}, 'the service cannot use this request (it answered {}).'));
      body.replaceChildren(alert);
      $('result').dataset.state = 'unusable';
      return;
    }
    const success = response.Success === true;
    const hrg = RecordView.hrgOf(response);
    const verdict = element('div', { class: 'verdict' + (success ? '' : ' failed'), id: 'verdict' });
    verdict.append(element('span', { class: 'muted' }, 'HRG'),
                   element('span', { class: 'hrg', id: 'result-hrg' }, hrg === null ? '(none)' : hrg === '' ? '(no HRG)' : hrg),
                   element('span', { class: 'muted' }, 'Success'),
                   element('span', { class: 'badge ' + String(success), id: 'result-success' }, String(success)));
    nodes.push(verdict);

    const errors = [];
    const collect = (list, where, episode) => {
      for (const error of Array.isArray(list) ? list : []) {
        if (error && typeof error === 'object') errors.push({ ...error, where, episode });
      }
    };
    collect(response.Errors, 'spell', null);
    const episodes = Array.isArray(response.Episodes) ? response.Episodes : [];
    episodes.forEach((episode, index) => collect(episode?.Errors, 'episode', index));
    if (errors.length > 0) {
      const section = element('div', { class: 'answer-errors', id: 'answer-errors' });
      section.append(element('h3', {}, errors.length === 1 ? '1 error' : `${errors.length} errors`));
      const list = element('ul', { class: 'error-list' });
      for (const error of errors) {
        const item = element('li');
        const text = `${error.where === 'spell' ? 'Spell' : `Episode ${error.episode + 1}`}: ${error.Field || '(no field)'}` +
                     ` ${error.Message || ''}` + (error.Value ? ` ("${error.Value}"` +
                     (error.Index !== undefined && error.Index !== '' ? `, element ${Number(error.Index) + 1})` : ')') : '');
        const target = this.errorTarget(error);
        if (target) {
          const jump = element('button', { type: 'button' }, text);
          jump.addEventListener('click', () => target.focus());
          item.append(jump);
        } else {
          item.textContent = text;
        }
        list.append(item);
      }
      section.append(list);
      nodes.push(section);
    }

    // The output items: the spell's, then each episode's.
    const items = (object) => Object.entries(object).filter(([name]) => !['Errors', 'Episodes'].includes(name))
      .map(([name, value]) => [name, Array.isArray(value) ? value.map(String).join('; ') : String(value)]);
    const itemsTable = (caption, rows, id) => {
      const table = element('table', { id, class: 'output-items' });
      table.append(element('caption', {}, caption));
      const tbody = element('tbody');
      for (const [name, value] of rows) {
        const row = element('tr');
        row.append(element('th', { scope: 'row' }, name), element('td', { 'data-item': name }, value));
        tbody.append(row);
      }
      table.append(tbody);
      const scroll = element('div', { class: 'table-scroll' });
      scroll.append(table);
      return scroll;
    };
    const outputs = element('div', { id: 'output-items' });
    outputs.append(element('h3', {}, 'Output items'));
    if (!this.mode.hideSpellOutput) outputs.append(itemsTable('Spell', items(response), 'output-spell'));
    episodes.forEach((episode, index) => {
      if (episode && typeof episode === 'object') {
        outputs.append(itemsTable(episodes.length === 1 ? 'Episode' : `Episode ${index + 1}`, items(episode),
                                  `output-episode-${index}`));
      }
    });
    nodes.push(outputs);
    const raw = element('details');
    raw.append(element('summary', {}, 'The response document'),
               element('pre', { class: 'answer-json', id: 'response-json' }, JSON.stringify(response, null, 2)));
    nodes.push(raw);
    body.replaceChildren(...nodes);
    $('result').dataset.state = 'answered';
    $('result').dataset.request = JSON.stringify(request);
    this.showErrors(errors);
  }

  // The input an error names: its item in the spell or its episode (the
  // element at its index for a list); null when the form has no such input.
  errorTarget(error) {
    const scope = error.where === 'spell' ? 'spell' : String(error.episode);
    let entry = this.inputs.get(`${scope}:${error.Field}`);
    if (!entry && error.where === 'spell') entry = this.inputs.get(`0:${error.Field}`);
    if (!entry) return null;
    if (!entry.list) return entry.input;
    const index = Number(error.Index);
    if (error.Index !== undefined && error.Index !== '' && Number.isInteger(index) && entry.inputs[index]) {
      return entry.inputs[index];
    }
    return entry.inputs[0] || null;
  }

  // Each error beside the input it names; those that name none under the
  // spell or their episode. Null clears them.
  showErrors(errors) {
    for (const node of document.querySelectorAll('#record-form .field-error')) {
      node.hidden = true;
      node.textContent = '';
    }
    for (const node of document.querySelectorAll('#record-form [aria-invalid]')) node.removeAttribute('aria-invalid');
    for (const list of document.querySelectorAll('#record-form ul.error-list')) {
      list.hidden = true;
      list.replaceChildren();
    }
    if (!errors) return;
    for (const error of errors) {
      const text = `${error.Message || 'error'}` + (error.Value ? `: "${error.Value}"` : '');
      const target = this.errorTarget(error);
      if (target) {
        target.setAttribute('aria-invalid', 'true');
        const note = $(target.id + '-error') || $(`${target.id.replace(/-\d+$/, '')}-error`);
        if (note) {
          note.textContent = note.textContent ? `${note.textContent}; ${text}` : text;
          note.hidden = false;
        }
        continue;
      }
      const list = error.where === 'spell' ? $('spell-errors') : $(`episode-${error.episode}-errors`);
      if (!list) continue;
      list.append(element('li', {}, `${error.Field || '(no field)'}: ${text}`));
      list.hidden = false;
    }
  }

  // ---- The explanation.

  async explain() {
    if (this.busy) return;
    const request = this.document();
    this.writeAddressNow();
    const level = $('explain-level').value;
    const section = $('explanation');
    const body = $('explanation-body');
    section.hidden = false;
    // The state is the answer's to this request, none while it is asked.
    delete section.dataset.state;
    body.replaceChildren(element('p', { class: 'muted' }, 'Asking the service why…'));
    this.setBusy(true);
    try {
      const response = await this.post('/v1/explain?level=' + encodeURIComponent(level), request);
      if (response.status === 501) {
        const detail = await problemDetail(response);
        const note = element('div', { class: 'remarks', id: 'explain-unavailable', role: 'status' });
        note.append(element('strong', {}, 'This service cannot explain a grouping'),
                    element('span', {}, detail ? ` (it says: ${detail}).` : '.'),
                    element('span', {}, ' The group itself is unaffected: press Group to see it.'));
        body.replaceChildren(note);
        section.dataset.state = 'unavailable';
        return;
      }
      if (response.status !== 200) {
        const detail = await problemDetail(response);
        const alert = element('div', { class: 'alert', role: 'alert', id: 'explain-refused' });
        alert.append(element('strong', {}, 'Not explained: '),
                     element('span', {}, detail || `the service answered ${response.status}`));
        body.replaceChildren(alert);
        section.dataset.state = 'refused';
        return;
      }
      const document = await response.json();
      if (document && typeof document.Response === 'object' && document.Response !== null) {
        this.showAnswer(document.Response, request);
      }
      body.replaceChildren(renderExplanation(document));
      section.dataset.state = 'explained';
      section.focus();
    } catch (error) {
      const alert = element('div', { class: 'alert', role: 'alert', id: 'explain-refused' });
      alert.append(element('strong', {}, 'Not explained: '), element('span', {}, error.message));
      body.replaceChildren(alert);
      section.dataset.state = 'refused';
    } finally {
      this.setBusy(false);
    }
  }
}

