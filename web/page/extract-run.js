// Grouping an extract through the service's batch route, with the counts
// and the three CSV outputs of casemix group.
//
// The file is read as a stream of lines and sent as JSON Lines in batches
// of whole lines (at most kChunkBytes or kChunkLines each, up to
// kConcurrency batches at a time); each batch's answer is read as it
// streams in, line by line, and the answers are taken in input order. (A
// fetch whose body is itself a stream would be one request, but Chromium
// sends such bodies over HTTP/2 and HTTP/3 only, and the service speaks
// HTTP/1.1; and a batch small enough for the connection's buffers can never
// wait on an answer nobody reads.) Every line sent is answered by exactly one
// line, or the run stops and says so: nothing is lost or made up.
//
// - A CSV extract (one mode) is read as casemix group reads it (csv.js):
//   each spell becomes one request line, spells casemix group would not
//   group (a damaged row, too many rows, rows split from their spell) are
//   answered here with its errors, and episodes.csv, spells.csv and
//   errors.csv are written from the answers with casemix group's columns,
//   byte for byte what `casemix group --mode MODE` writes for the same file.
// - A JSON Lines file is sent line by line as it stands, as casemix group
//   and the service read it; the answers are kept (responses.jsonl), and
//   the CSV files are made from them: episodes.csv and spells.csv have the
//   output items of the modes the file names (first seen first), then
//   "Group" (the request's mode) and "Line" (its line); errors.csv has the
//   columns of casemix group's.
import {
  CsvLayout, LineParser, SpellCutter, csvRow, isSound, itemText, kCsvField, kMaxLineBytes, rowDamage,
  semicolonHint, ungroupedMessage, utf8Length, utf8Prefix,
} from './csv.js';
import { Tally, outcomeFromResponse } from './outcomes.js';

export const kChunkBytes = 64 * 1024;
export const kChunkLines = 500;
export const kConcurrency = 4;
const kSniffBytes = 65536;
const kRetries = 5;

// The modes of a schema document, by name: their output field lists
// without the leading "Id" and "Errors", their input fields, their limits.
export function modesOf(schema) {
  const modes = new Map();
  for (const mode of schema?.SpellEpisode?.Modes || []) {
    const outputs = (fields) => (fields || []).map((field) => field.Name)
      .filter((name, index) => !(index < 2 && (name === 'Id' || name === 'Errors')));
    modes.set(mode.Name, {
      name: mode.Name,
      description: mode.Description,
      maxEpisodes: mode.MaxEpisodes,
      hideSpellOutput: mode.HideSpellOutput,
      inputSpellFields: mode.InputSpellFields || [],
      inputEpisodeFields: mode.InputEpisodeFields || [],
      spellFields: outputs(mode.OutputSpellFields),
      episodeFields: outputs(mode.OutputEpisodeFields),
    });
  }
  return modes;
}

// Why the start of a file shows it is not text; '' when it may be.
export function notText(bytes) {
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff))) {
    return 'is text in UTF-16: save it as UTF-8';
  }
  let zeros = 0;
  for (const byte of bytes) if (byte === 0) zeros++;
  if (zeros < 8) return '';
  return `is not text: its first ${bytes.length} bytes hold ${zeros} zero bytes (binary data, or text in ` +
         'UTF-16: save it as UTF-8)';
}

// The format of a file, as casemix group decides it: by its name, else by
// its first text ("{": JSON Lines).
export function formatOf(name, start) {
  const lower = name.toLowerCase();
  if (lower.endsWith('.csv')) return 'csv';
  if (lower.endsWith('.jsonl') || lower.endsWith('.ndjson') || lower.endsWith('.json')) return 'jsonl';
  const text = new TextDecoder().decode(start);
  const first = text.replace(/^\uFEFF/, '').search(/[^ \t\r\n]/);
  return first < 0 || text.replace(/^\uFEFF/, '')[first] === '{' ? 'jsonl' : 'csv';
}

// Lines of a file, in groups, with the bytes read so far: {lines,
// position}. `end` is the line end ("\n", or "\r" for old Mac files). A
// byte order mark at the start is dropped. Bytes that are not UTF-8 become
// U+FFFD (`decodeErrors.count` counts the groups that hold one).
async function* lineGroups(file, end, signal, decodeErrors) {
  const reader = file.stream().getReader();
  const decoder = new TextDecoder('utf-8');
  let rest = '';
  let position = 0;
  try {
    for (;;) {
      if (signal?.aborted) throw signal.reason || new DOMException('stopped', 'AbortError');
      const { value, done } = await reader.read();
      let text;
      if (done) {
        text = rest + decoder.decode();
      } else {
        position += value.length;
        text = rest + decoder.decode(value, { stream: true });
      }
      if (text.indexOf('\uFFFD') >= 0) decodeErrors.count++;
      const lines = text.split(end);
      rest = done ? '' : lines.pop();
      if (done && lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
      if (lines.length > 0) yield { lines, position };
      if (done) return;
    }
  } finally {
    reader.releaseLock();
  }
}

class StopError extends Error {}

// Sends request lines in batches and hands the answers back in order.
class BatchSender {
  constructor(post, signal, onAnswer) {
    this.post = post;
    this.signal = signal;
    this.onAnswer = onAnswer;
    this.lines = [];
    this.entries = [];
    this.bytes = 0;
    this.running = new Set();
    this.failure = null;
    this.waiters = [];
  }

  // Adds a request line; `entry.answer` is set when it is answered.
  async push(line, entry) {
    this.lines.push(line);
    this.entries.push(entry);
    this.bytes += line.length + 1;
    if (this.bytes >= kChunkBytes || this.lines.length >= kChunkLines) await this.flush();
  }

  async flush() {
    if (this.lines.length === 0) return;
    while (this.running.size >= kConcurrency && !this.failure) await this.wait();
    if (this.failure) throw this.failure;
    const body = this.lines.join('\n') + '\n';
    const entries = this.entries;
    this.lines = [];
    this.entries = [];
    this.bytes = 0;
    const sending = this.send(body, entries).catch((error) => {
      if (!this.failure) this.failure = error;
    }).finally(() => {
      this.running.delete(sending);
      this.wake();
    });
    this.running.add(sending);
  }

  async finish() {
    await this.flush();
    while (this.running.size > 0) await this.wait();
    if (this.failure) throw this.failure;
  }

  wait() { return new Promise((resolve) => this.waiters.push(resolve)); }
  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve();
  }

  async send(body, entries) {
    for (let attempt = 0; ; attempt++) {
      const response = await this.post(body, this.signal);
      if (response.status === 503 && attempt < kRetries) {
        const seconds = Number(response.headers.get('Retry-After')) || 1;
        await response.body?.cancel();
        await new Promise((resolve) => setTimeout(resolve, Math.min(seconds, 10) * 1000));
        continue;
      }
      if (response.status !== 200) {
        let detail = '';
        try {
          detail = (await response.json()).detail || '';
        } catch {
          // not a problem document
        }
        const error = new StopError(`the service answered a batch with ${response.status}` +
                                    (detail ? `: ${detail}` : ''));
        error.status = response.status;
        throw error;
      }
      await this.read(response, entries);
      return;
    }
  }

  async read(response, entries) {
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let rest = '';
    let next = 0;
    const take = (text, last) => {
      const lines = (rest + text).split('\n');
      rest = last ? '' : lines.pop();
      if (last && lines[lines.length - 1] === '') lines.pop();
      for (const line of lines) {
        if (next >= entries.length) throw new StopError('the service answered more lines than were sent');
        entries[next++].answer = line;
      }
      if (lines.length > 0) this.onAnswer();
    };
    for (;;) {
      const { value, done } = await reader.read();
      if (done) {
        take(decoder.decode(), true);
        break;
      }
      take(decoder.decode(value, { stream: true }), false);
    }
    if (next !== entries.length) {
      throw new StopError(`the service answered ${next} of the ${entries.length} lines of a batch ` +
                          '(the connection broke off?)');
    }
  }
}

// Entries (one per spell or line) in input order, handled as soon as they
// and every one before them are answered.
class InOrder {
  constructor(handle) {
    this.handle = handle;
    this.queue = [];
    this.head = 0;
  }
  add(entry) { this.queue.push(entry); }
  drain() {
    while (this.head < this.queue.length && this.queue[this.head].answer !== undefined) {
      this.handle(this.queue[this.head]);
      this.queue[this.head++] = null;
    }
    if (this.head > 4096 && this.head * 2 > this.queue.length) {
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
  }
  get waiting() { return this.queue.length - this.head; }
}

// Groups `file`. Options: format ('csv' or 'jsonl'), mode (CSV), spellColumn,
// modes (modesOf(schema)), itemTypes, post(body, signal) -> Response,
// progress({position, size, records}) called now and then, signal.
// Resolves to the run: {format, mode, tally, summary, files, notes,
// warnings, untrusted}; rejects with an Error whose message says why the
// run could not be done.
export async function groupExtract(file, options) {
  const { format, modes, post, signal } = options;
  const progress = options.progress || (() => {});
  const run = { format, mode: options.mode || '', tally: new Tally(), notes: [], warnings: [], files: {},
                name: file.name, size: file.size };
  const start = new Uint8Array(await file.slice(0, kSniffBytes).arrayBuffer());
  const bad = notText(start);
  if (bad) throw new Error(`${file.name} ${bad}`);
  if (file.size === 0) run.notes.push(`${file.name} is empty: there are no records to group`);
  const decodeErrors = { count: 0 };
  let position = 0;
  const answered = { records: 0, position: 0 };
  const report = () => progress({ read: position, answered: answered.position, size: file.size,
                                  records: answered.records });

  if (format === 'csv') {
    await groupCsv(file, run, { ...options, start, decodeErrors, report, answered,
                                setPosition: (at) => { position = at; } });
  } else {
    await groupJsonLines(file, run, { modes, post, signal, decodeErrors, report, answered,
                                      setPosition: (at) => { position = at; } });
  }
  if (decodeErrors.count > 0) {
    run.warnings.push(`${file.name} holds bytes that are not UTF-8 (or the character U+FFFD): the page reads ` +
                      'them as U+FFFD, where casemix group passes the bytes through as they are');
  }
  run.summary = run.tally.summary();
  run.untrusted = untrusted(run);
  return run;
}

function untrusted(run) {
  const c = run.tally.counts;
  const unusable = c.UnusableRequests + c.DamagedRows + (run.format === 'jsonl' ? c.LongLines : 0);
  if (c.RecordsRead > 0 && unusable >= c.RecordsRead) {
    return `none of the ${c.RecordsRead} records read could be used (unusable requests, damaged rows, lines too ` +
           'long): is the input what was meant?';
  }
  if (c.SplitSpells > 0) {
    return c.SplitSpells === 1
      ? '1 run of rows repeats the spell value of an earlier run: it failed, and the earlier run was grouped ' +
        'without it; sort the extract by spell'
      : `${c.SplitSpells} runs of rows repeat the spell value of an earlier run: they failed, and the earlier ` +
        'runs were grouped without them; sort the extract by spell';
  }
  return '';
}

// A line as read for the line limit: [text, cut].
function limited(line) {
  if (line.length * 3 <= kMaxLineBytes) return [line, false];
  if (utf8Length(line) <= kMaxLineBytes) return [line, false];
  return [utf8Prefix(line, kMaxLineBytes), true];
}

function crLineEnds(start) {
  const text = new TextDecoder().decode(start);
  return text.indexOf('\n') < 0 && text.indexOf('\r') >= 0;
}

async function groupCsv(file, run, options) {
  const { modes, itemTypes, post, signal, report, answered } = options;
  const mode = modes.get(options.mode);
  if (!mode) throw new Error('choose the mode of the CSV extract\'s records');
  const spellColumn = options.spellColumn || 'SpellId';
  const tally = run.tally;
  const counts = tally.counts;
  const writeSpells = mode.spellFields.length > 0;
  const episodes = [];
  const spellRows = writeSpells ? [] : null;
  const errors = [];
  let layout = null;
  let header = null;

  const cr = crLineEnds(options.start);
  if (cr) run.notes.push(`the lines of ${file.name} end with a carriage return alone: read as line ends`);

  const writeErrors = (spellId, episodeId, list, line) => {
    for (const error of list) {
      errors.push(csvRow([spellId, episodeId, error.section, error.field, error.message, error.value, error.index,
                          String(line)]));
    }
  };
  const handle = (entry) => {
    const { spell, rows } = entry;
    let outcome = entry.outcome;
    if (!outcome) {
      outcome = outcomeFromResponse(entry.answer, mode.spellFields, mode.episodeFields);
      if (outcome === null || !outcome.answered) {
        throw new StopError(`the service did not answer the spell "${spell.id}" (line ${rows[0].line}) with a ` +
                            'response document');
      }
    }
    tally.add(outcome);
    if (writeSpells) {
      spellRows.push(csvRow([spell.id, outcome.success ? 'true' : 'false', ...outcome.outputs.map((v) => v ?? '')]));
    }
    writeErrors(spell.id, '', outcome.errors, rows[0].line);
    outcome.episodes.forEach((episode, e) => {
      const row = rows[e];
      const id = episode.id ?? '';
      const carried = layout.carriedIndexes.map((index) => (index < row.cells.length ? row.cells[index] : ''));
      episodes.push(csvRow([spell.id, id, episode.success ? 'true' : 'false',
                            ...episode.outputs.map((v) => v ?? ''), ...carried]));
      writeErrors(spell.id, id, episode.errors, row ? row.line : rows[0].line);
    });
    counts.RecordsWritten += rows.length;
    answered.records += rows.length;
    answered.position = entry.position;
  };
  const order = new InOrder(handle);
  const sender = new BatchSender(post, signal, () => {
    order.drain();
    report();
  });
  let readPosition = 0;

  const ungrouped = (spell, rows, damaged) => {
    const outcome = {
      answered: true, success: false, id: null, hrg: null,
      errors: [{ section: 'spell', field: kCsvField, message: ungroupedMessage(spell, damaged), value: '', index: '' }],
      outputs: mode.spellFields.map(() => null),
      episodes: rows.map((row) => {
        const damage = rowDamage(row, layout);
        if (damage) counts.DamagedRows++;
        return {
          id: layout.idIndex !== null && layout.idIndex < row.cells.length ? row.cells[layout.idIndex] : null,
          success: false, hrg: null, outputs: mode.episodeFields.map(() => null),
          errors: damage ? [{ section: 'episode', field: kCsvField, message: damage, value: '', index: '' }] : [],
        };
      }),
    };
    return outcome;
  };

  const dispatch = async (spell, rows) => {
    let damaged = spell.damaged;
    for (let r = 0; !damaged && r < rows.length; r++) damaged = layout.zeroByteColumn(rows[r].cells) !== null;
    if (spell.split) counts.SplitSpells++;
    const entry = { spell, rows, answer: undefined, outcome: null, position: readPosition };
    order.add(entry);
    if (damaged || spell.tooLong || spell.split) {
      entry.outcome = ungrouped(spell, rows, damaged);
      entry.answer = null;
      order.drain();
      return;
    }
    if (mode.maxEpisodes === 1 && rows.length > 1) counts.SpellsOverModeLimit++;
    const request = { Group: mode.name, Spell: { Id: itemText(spell.id), Episodes: rows.map((row) => layout.episode(row.cells)) } };
    await sender.push(JSON.stringify(request), entry);
  };

  const cutter = new SpellCutter();
  let open = null;
  let openRows = [];
  const takeRows = async (rows) => {
    for (const row of rows) {
      if (header === null) {
        header = row;
        if (row.damage) throw new Error(`the header row (line ${row.line}) ${row.damage}`);
        try {
          layout = new CsvLayout(row.cells, spellColumn, itemTypes);
        } catch (error) {
          const hint = semicolonHint(row.cells);
          throw new Error(`the header row (line ${row.line}): ${error.message}${hint ? '; ' + hint : ''}`);
        }
        checkHeader(layout, mode, run, row.line);
        for (const note of layout.notes) run.notes.push(note);
        continue;
      }
      counts.RecordsRead++;
      const cell = layout.spellIndex < row.cells.length ? row.cells[layout.spellIndex] : null;
      const sound = isSound(row, layout);
      if (!cutter.continues(open, cell, row.bytes)) {
        if (open) await dispatch(open, openRows);
        open = cutter.begin(cell, sound);
        openRows = [];
      }
      open.rows++;
      open.bytes += row.bytes;
      openRows.push(row);
      if (!sound) open.damaged = true;
    }
  };

  const parser = new LineParser();
  let lineNumber = 0;
  const out = [];
  for await (const group of lineGroups(file, cr ? '\r' : '\n', signal, options.decodeErrors)) {
    for (const raw of group.lines) {
      const [line, cut] = limited(raw);
      if (cut) counts.LongLines++;
      parser.feed(line, ++lineNumber, cut, out);
    }
    counts.BlankLines += parser.takeBlankLines();
    readPosition = group.position;
    options.setPosition(group.position);
    await takeRows(out.splice(0));
    report();
  }
  parser.finish(out);
  counts.BlankLines += parser.takeBlankLines();
  await takeRows(out.splice(0));
  if (header === null) {
    layout = new CsvLayout([spellColumn], spellColumn, itemTypes);
    if (file.size > 0) run.notes.push(`${file.name} holds blank lines only: no header row`);
  }
  if (open) await dispatch(open, openRows);
  await sender.finish();
  order.drain();
  if (order.waiting > 0) throw new StopError('some spells were never answered');
  if (header !== null && counts.RecordsRead === 0) run.warnings.push(`${file.name} holds a header row and no records`);
  const headers = {
    episodes: [spellColumn, 'Id', 'Success', ...mode.episodeFields, ...layout.carriedNames],
    spells: [spellColumn, 'Success', ...mode.spellFields],
    errors: [spellColumn, 'Id', 'Section', 'Field', 'Message', 'Value', 'Index', 'Line'],
  };
  run.files['episodes.csv'] = [csvRow(headers.episodes), ...episodes];
  if (writeSpells) run.files['spells.csv'] = [csvRow(headers.spells), ...spellRows];
  run.files['errors.csv'] = [csvRow(headers.errors), ...errors];
  answered.position = file.size;
  report();
}

// The warnings and the refusal casemix group gives for a header.
function checkHeader(layout, mode, run, line) {
  const hint = semicolonHint(layout.columns);
  if (hint) run.warnings.push(hint);
  const read = new Set(layout.itemNames());
  const inputs = mode.inputEpisodeFields.filter((field) => field.Name !== 'Id');
  let usable = false;
  for (const field of inputs) {
    const present = read.has(field.Name);
    usable = usable || present;
    if (!present && field.required === 'true') {
      const name = field.Type === 'stringarray' ? field.Name + '_1' : field.Name;
      run.warnings.push(`the header has no column for "${name}", which mode ${mode.name} requires: rows without ` +
                        'it fail');
    }
  }
  if (!usable && inputs.length > 0) {
    const names = inputs.slice(0, 8).map((field) => field.Name + (field.Type === 'stringarray' ? '_1' : ''));
    throw new Error(`the header row (line ${line}): the header names no item that mode ${mode.name} reads ` +
                    `(${names.join(', ')}${inputs.length > 8 ? ', ...' : ''})${hint ? '; ' + hint : ''}`);
  }
}

async function groupJsonLines(file, run, options) {
  const { modes, post, signal, report, answered } = options;
  const tally = run.tally;
  const counts = tally.counts;
  const responses = [];
  const episodeRows = [];  // [mode name, cells by that mode's fields, ...]
  const spellRows = [];
  const errors = [];
  const seenModes = [];
  const handle = (entry) => {
    responses.push(entry.answer + '\n');
    counts.RecordsWritten++;
    answered.records++;
    answered.position = entry.position;
    const mode = modes.get(entry.group) || null;
    const outcome = outcomeFromResponse(entry.answer, mode ? mode.spellFields : [], mode ? mode.episodeFields : []);
    if (outcome === null || !outcome.answered) {
      counts.UnusableRequests++;
      return;
    }
    tally.add(outcome);
    if (mode && !seenModes.includes(mode)) seenModes.push(mode);
    const spellId = outcome.id ?? '';
    const group = entry.group ?? '';
    if (mode && mode.spellFields.length > 0) {
      spellRows.push([mode, [spellId, outcome.success ? 'true' : 'false'], outcome.outputs, [group, String(entry.line)]]);
    }
    for (const error of outcome.errors) {
      errors.push(csvRow([spellId, '', error.section, error.field, error.message, error.value, error.index,
                          String(entry.line)]));
    }
    for (const episode of outcome.episodes) {
      const id = episode.id ?? '';
      episodeRows.push([mode, [spellId, id, episode.success ? 'true' : 'false'], episode.outputs,
                        [group, String(entry.line)]]);
      for (const error of episode.errors) {
        errors.push(csvRow([spellId, id, error.section, error.field, error.message, error.value, error.index,
                            String(entry.line)]));
      }
    }
  };
  const order = new InOrder(handle);
  const sender = new BatchSender(post, signal, () => {
    order.drain();
    report();
  });
  let lineNumber = 0;
  for await (const group of lineGroups(file, '\n', signal, options.decodeErrors)) {
    options.setPosition(group.position);
    for (let line of group.lines) {
      lineNumber++;
      if (line.endsWith('\r')) line = line.slice(0, -1);
      counts.RecordsRead++;
      // The service answers a line over the limit from its first bytes, as
      // the whole would be answered ("Request too long").
      if (line.length * 3 > kMaxLineBytes && utf8Length(line) > kMaxLineBytes) {
        counts.LongLines++;
        line = utf8Prefix(line, kMaxLineBytes + 1);
      }
      const entry = { line: lineNumber, group: groupOf(line), answer: undefined, position: group.position };
      order.add(entry);
      await sender.push(line, entry);
    }
    report();
  }
  await sender.finish();
  order.drain();
  if (order.waiting > 0) throw new StopError('some lines were never answered');
  run.mode = seenModes.map((mode) => mode.name).join(', ');
  const columns = (key) => {
    const names = [];
    for (const mode of seenModes) for (const name of mode[key]) if (!names.includes(name)) names.push(name);
    return names;
  };
  const rowsOf = (rows, key) => {
    const names = columns(key);
    return rows.map(([mode, first, outputs, last]) => {
      const cells = names.map((name) => {
        const at = mode ? mode[key].indexOf(name) : -1;
        return at >= 0 ? (outputs[at] ?? '') : '';
      });
      return csvRow([...first, ...cells, ...last]);
    });
  };
  run.files['responses.jsonl'] = responses;
  run.files['episodes.csv'] = [csvRow(['SpellId', 'Id', 'Success', ...columns('episodeFields'), 'Group', 'Line']),
                               ...rowsOf(episodeRows, 'episodeFields')];
  if (seenModes.some((mode) => mode.spellFields.length > 0)) {
    run.files['spells.csv'] = [csvRow(['SpellId', 'Success', ...columns('spellFields'), 'Group', 'Line']),
                               ...rowsOf(spellRows, 'spellFields')];
  }
  run.files['errors.csv'] = [csvRow(['SpellId', 'Id', 'Section', 'Field', 'Message', 'Value', 'Index', 'Line']),
                             ...errors];
  answered.position = file.size;
  report();
}

// The "Group" of a request line, when it is one.
function groupOf(line) {
  if (line.indexOf('"Group"') < 0) return null;
  try {
    const request = JSON.parse(line);
    return request && typeof request.Group === 'string' ? request.Group : null;
  } catch {
    return null;
  }
}
