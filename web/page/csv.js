// CSV extracts read and written exactly as casemix group reads and writes
// them (tools/batch/README.md): RFC 4180 quoting, strictly (a quotation
// mark inside an unquoted cell, or text after a closing one, damages the
// row); only the line feed ends a row; blanks are part of their cell; a
// blank line between rows is skipped and counted; a row whose quoted cell
// is never closed is damaged at 1000 lines, 16 MiB or the end of the input,
// and the lines after its first are read again as rows. The header row
// decides which columns are items (by the library's field types, which the
// service publishes at /page/item-types.json), which form lists (NAME_1,
// NAME_2, ...), and which are carried through.
//
// Pure functions and small classes over strings; nothing here touches the
// page, so they are tested on their own too.

export const kMaxRowLines = 1000;
export const kMaxLineBytes = 16777216;
export const kMaxSpellRows = 10000;
export const kMaxSpellBytes = 16777216;

export const kStrayQuoteDamage =
  'has a quotation mark inside an unquoted cell or text after a closing quotation mark';
export const kOpenQuoteDamage = 'has a quoted cell that is never closed';
export const kRunawayQuoteDamage =
  'has a quoted cell that is not closed within 1000 lines or 16777216 bytes';
export const kLongLineDamage = 'is longer than 16777216 bytes';

export const kCsvField = 'CSV';
export const kSpellNotGroupedMessage = 'not grouped: a row of the spell is damaged';
export const kSpellTooLongMessage = 'not grouped: the spell has more than 10000 rows';
export const kSpellTooManyBytesMessage = 'not grouped: the rows of the spell hold more than 16777216 bytes';
export const kSpellSplitMessage =
  'not grouped: an earlier row has the same spell value, apart from this one (sort the extract by spell)';

const kLineFeed = 10;
const kQuote = 34;
const kComma = 44;

// The bytes of `text` in UTF-8.
export function utf8Length(text) {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) bytes += 1;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      bytes += 2;  // a surrogate pair: 4 bytes for 2 code units
      i++;
    } else bytes += 2;
  }
  return bytes;
}

// The longest start of `text` that holds at most `limit` bytes in UTF-8.
export function utf8Prefix(text, limit) {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const size = c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xd800 && c <= 0xdbff) ? 4 : 3;
    if (bytes + size > limit) return text.slice(0, i);
    bytes += size;
    if (size === 4) i++;
  }
  return text;
}

// The cell parser: commas between cells, quotation marks around them, only
// the line feed ending a row, strict about stray quotation marks, nothing
// trimmed. States: between rows, between cells, in a cell, just after a
// quotation mark inside a quoted cell.
const kRowNotBegun = 0;
const kFieldNotBegun = 1;
const kFieldBegun = 2;
const kFieldMightHaveEnded = 3;

class CellParser {
  constructor() { this.reset(); }

  reset() {
    this.state = kRowNotBegun;
    this.quoted = false;
    this.entry = '';
  }

  // Parses `text`; `sink.cell(text)` for each cell, `sink.row()` at each
  // row's end. False at broken quoting (the cells so far were handed out).
  parse(text, sink) {
    let start = -1;  // where a run of plain characters of the cell began
    const flush = (at) => {
      if (start >= 0) {
        this.entry += text.slice(start, at);
        start = -1;
      }
    };
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      switch (this.state) {
        case kRowNotBegun:
        case kFieldNotBegun:
          if (c === kLineFeed) {
            if (this.state === kFieldNotBegun) {
              this.submitCell(sink);
              this.submitRow(sink);
            }
          } else if (c === kComma) {
            this.submitCell(sink);
          } else if (c === kQuote) {
            this.state = kFieldBegun;
            this.quoted = true;
          } else {
            this.state = kFieldBegun;
            this.quoted = false;
            start = i;
          }
          break;
        case kFieldBegun:
          if (c === kQuote) {
            if (!this.quoted) {
              flush(i);
              return false;
            }
            flush(i);
            this.state = kFieldMightHaveEnded;
          } else if (c === kComma && !this.quoted) {
            flush(i);
            this.submitCell(sink);
          } else if (c === kLineFeed && !this.quoted) {
            flush(i);
            this.submitCell(sink);
            this.submitRow(sink);
          } else if (start < 0) {
            start = i;
          }
          break;
        case kFieldMightHaveEnded:
          if (c === kComma) {
            this.submitCell(sink);
          } else if (c === kLineFeed) {
            this.submitCell(sink);
            this.submitRow(sink);
          } else if (c === kQuote) {
            // Two quotation marks: one of them is text.
            this.entry += '"';
            this.state = kFieldBegun;
          } else {
            return false;
          }
          break;
      }
    }
    flush(text.length);
    return true;
  }

  // The end of the input: a quoted cell still open is broken quoting.
  finish(sink) {
    if (this.state === kFieldBegun && this.quoted) return false;
    if (this.state !== kRowNotBegun) {
      this.submitCell(sink);
      this.submitRow(sink);
    }
    this.reset();
    return true;
  }

  submitCell(sink) {
    sink.cell(this.entry);
    this.entry = '';
    this.quoted = false;
    this.state = kFieldNotBegun;
  }

  submitRow(sink) {
    sink.row();
    this.state = kRowNotBegun;
  }
}

// Lines into rows ({cells, line, bytes, damage}), as the batch grouper's
// line parser makes them. Feed each line without its line feed, then
// finish(); rows come out in `out`.
export class LineParser {
  constructor() {
    this.parser = new CellParser();
    this.cells = [];
    this.rowOpen = false;
    this.lineNumber = 0;
    this.rowStart = 0;
    this.rowBytes = 0;
    this.blankLines = 0;
    this.holding = false;
    this.firstLineCells = 0;
    this.firstLineBytes = 0;
    this.held = [];
    this.heldBytes = 0;
    this.out = null;
    this.sink = {
      cell: (text) => {
        this.rowOpen = true;
        this.cells.push(text);
      },
      row: () => this.endRow(''),
    };
  }

  atRowBoundary() {
    return !this.rowOpen && this.rowStart === 0 && this.parser.state === kRowNotBegun;
  }

  takeBlankLines() {
    const blank = this.blankLines;
    this.blankLines = 0;
    return blank;
  }

  endRow(damage) {
    if (!this.rowOpen && !damage) return;
    this.out.push({ cells: this.cells, line: this.rowStart !== 0 ? this.rowStart : this.lineNumber,
                    bytes: this.rowBytes, damage });
    this.cells = [];
    this.rowOpen = false;
    this.rowStart = 0;
    this.rowBytes = 0;
  }

  // Ends the row under way as damaged (keeping what its first line held)
  // and reads the lines after its first again, as rows.
  releaseHeld(damage, out) {
    this.rowOpen = true;
    this.cells.length = Math.min(this.cells.length, this.firstLineCells);
    this.rowBytes = this.firstLineBytes;
    this.out = out;
    this.endRow(damage);
    this.parser.reset();
    const lines = this.held;
    this.held = [];
    this.holding = false;
    this.heldBytes = 0;
    for (const held of lines) this.feed(held.text, held.number, false, out, held.bytes);
  }

  // Line `number` (from 1) of the input, without its line feed; `cut`: only
  // its first 16 MiB were kept. `bytes`: its length in UTF-8 when known.
  feed(line, number, cut, out, bytes = utf8Length(line)) {
    if (this.holding && (this.held.length + 1 >= kMaxRowLines || this.heldBytes + bytes > kMaxRowBytes)) {
      this.releaseHeld(kRunawayQuoteDamage, out);
    }
    this.feedOne(line, number, cut, out, bytes);
  }

  feedOne(whole, number, cut, out, bytes) {
    this.lineNumber = number;
    this.out = out;
    let line = whole;
    if (line.length > 0 && line.charCodeAt(line.length - 1) === 13) line = line.slice(0, -1);
    if (line.length === 0 && !cut && this.atRowBoundary()) {
      this.blankLines++;
      return;
    }
    if (this.rowStart === 0) this.rowStart = number;
    this.rowBytes += bytes + 1;
    let broken;
    if (!cut && this.parser.state === kRowNotBegun && line.indexOf('"') < 0) {
      // A plain line at the start of a row: its cells are what the commas cut.
      for (const cell of line.split(',')) this.sink.cell(cell);
      this.sink.row();
      broken = false;
    } else {
      broken = !this.parser.parse(line, this.sink);
      if (cut && !broken) {
        this.rowOpen = true;
        this.endRow(kLongLineDamage);
        this.parser.reset();
        return;
      }
      if (!broken) broken = !this.parser.parse('\n', this.sink);
    }
    if (broken) {
      if (this.holding) {
        this.held.push({ number, text: whole, bytes });
        this.releaseHeld(kStrayQuoteDamage, out);
        return;
      }
      this.rowOpen = true;
      this.endRow(kStrayQuoteDamage);
      this.parser.reset();
      return;
    }
    if (this.atRowBoundary()) {
      this.holding = false;
      this.held = [];
      this.heldBytes = 0;
    } else if (!this.holding) {
      this.holding = true;
      this.firstLineCells = this.cells.length;
      this.firstLineBytes = this.rowBytes;
    } else {
      this.held.push({ number, text: whole, bytes });
      this.heldBytes += bytes;
    }
  }

  finish(out) {
    this.out = out;
    while (this.holding) this.releaseHeld(kOpenQuoteDamage, out);
    if (!this.parser.finish(this.sink)) {
      this.rowOpen = true;
      this.endRow(kOpenQuoteDamage);
      this.parser.reset();
    }
  }
}
const kMaxRowBytes = kMaxLineBytes;

// A cell as an item value: its text up to a zero byte, as the request path
// takes texts.
export function itemText(cell) {
  const zero = cell.indexOf('\0');
  return zero < 0 ? cell : cell.slice(0, zero);
}

function quoted(text) { return '"' + text + '"'; }

// "NAME_123" of a list item NAME: [NAME, the number without leading zeros].
function splitListColumn(column, types) {
  const underscore = column.lastIndexOf('_');
  if (underscore <= 0 || underscore + 1 === column.length) return null;
  const digits = column.slice(underscore + 1);
  if (!/^[0-9]+$/.test(digits)) return null;
  const name = column.slice(0, underscore);
  if (types[name] !== 'stringarray') return null;
  const number = digits.replace(/^0+/, '');
  return [name, number === '' ? '0' : number];
}

function byValue(a, b) {
  return a.length !== b.length ? a.length - b.length : (a < b ? -1 : a > b ? 1 : 0);
}

// How the columns of a header row map onto items. Throws an Error whose
// message says what is wrong with the header, as casemix group says it.
export class CsvLayout {
  constructor(header, spellColumn, types) {
    this.width = header.length;
    this.columns = header;
    this.spellColumn = spellColumn;
    this.singles = [];      // [{name, index}]
    this.lists = [];        // [{name, indexes}]
    this.carriedNames = [];
    this.carriedIndexes = [];
    this.notes = [];
    this.idIndex = null;
    let spellIndex = null;
    const singleAt = new Map();
    const listAt = new Map();  // name -> Map(number -> index)
    header.forEach((column, i) => {
      if (column === spellColumn) {
        if (spellIndex !== null) throw new Error(`the spell column ${quoted(column)} appears twice in the header`);
        spellIndex = i;
        return;
      }
      const type = Object.prototype.hasOwnProperty.call(types, column) ? types[column] : undefined;
      if (type === 'string') {
        if (singleAt.has(column)) throw new Error(`the item ${quoted(column)} has two columns in the header`);
        singleAt.set(column, i);
        this.singles.push({ name: column, index: i });
        if (column === 'Id') this.idIndex = i;
        return;
      }
      const list = splitListColumn(column, types);
      if (list) {
        const [name, number] = list;
        if (!listAt.has(name)) listAt.set(name, new Map());
        const elements = listAt.get(name);
        if (elements.has(number)) {
          throw new Error(`the columns ${quoted(header[elements.get(number)])} and ${quoted(column)} both give ` +
                          `element ${number} of the list ${quoted(name)}`);
        }
        elements.set(number, i);
        return;
      }
      if (type === 'stringarray') {
        this.notes.push(`the column ${quoted(column)} names a list item; it is carried through, not grouped ` +
                        `(number its columns: ${column}_1, ${column}_2, ...)`);
      }
      this.carriedNames.push(column);
      this.carriedIndexes.push(i);
    });
    if (spellIndex === null) {
      throw new Error(`the header has no spell column ${quoted(spellColumn)} (name another one as the spell column)`);
    }
    this.spellIndex = spellIndex;
    this.itemIndexes = [spellIndex, ...this.singles.map((single) => single.index)];
    for (const [name, elements] of listAt) {
      const indexes = [...elements.keys()].sort(byValue).map((number) => elements.get(number));
      this.lists.push({ name, indexes });
      this.itemIndexes.push(...indexes);
    }
  }

  // The names of the single items and of the lists read, in header order.
  itemNames() {
    return [...this.singles.map((single) => single.name), ...this.lists.map((list) => list.name)];
  }

  // The episode object of a request from a row of `width` cells.
  episode(cells) {
    const episode = {};
    for (const { name, index } of this.singles) {
      const text = itemText(cells[index]);
      if (text !== '') episode[name] = text;
    }
    for (const { name, indexes } of this.lists) {
      let length = indexes.length;
      while (length > 0 && itemText(cells[indexes[length - 1]]) === '') length--;
      if (length === 0) continue;
      episode[name] = indexes.slice(0, length).map((index) => itemText(cells[index]));
    }
    return episode;
  }

  // The first column of the spell or of an item whose cell holds a zero byte.
  zeroByteColumn(cells) {
    for (const index of this.itemIndexes) {
      if (index < cells.length && cells[index].indexOf('\0') >= 0) return index;
    }
    return null;
  }
}

export function wrongWidthMessage(cells, width) {
  return `has ${cells} ${cells === 1 ? 'cell' : 'cells'}; the header has ${width}`;
}

// What is wrong with a row: its damage, its width, a zero byte in an item's
// cell; '' for a sound row.
export function rowDamage(row, layout) {
  if (row.damage) return row.damage;
  if (row.cells.length !== layout.width) return wrongWidthMessage(row.cells.length, layout.width);
  const column = layout.zeroByteColumn(row.cells);
  if (column !== null) return `has a zero byte in its cell of "${layout.columns[column]}"`;
  return '';
}

export function isSound(row, layout) {
  return !row.damage && row.cells.length === layout.width;
}

// Where one spell ends and the next begins, and the spells whose rows are
// not next to each other.
export class SpellCutter {
  constructor() {
    this.cutId = null;
    this.cutByBytes = false;
    this.seen = new Set();
  }

  continues(open, cell, bytes) {
    const same = open !== null && cell !== null && !open.alone && cell === open.id;
    if (!same) return false;
    const tooManyRows = open.rows >= kMaxSpellRows;
    if (tooManyRows || open.bytes + bytes > kMaxSpellBytes) {
      open.tooLong = true;
      open.tooManyBytes = !tooManyRows;
      this.cutId = open.id;
      this.cutByBytes = open.tooManyBytes;
      return false;
    }
    return true;
  }

  begin(cell, sound) {
    const spell = { id: cell !== null ? cell : '', rows: 0, bytes: 0, damaged: false, tooLong: false,
                    tooManyBytes: false, split: false, alone: cell === null, first: null };
    spell.tooLong = cell !== null && this.cutId !== null && this.cutId === spell.id;
    if (spell.tooLong) {
      spell.tooManyBytes = this.cutByBytes;
    } else {
      this.cutId = null;
      if (cell !== null) {
        spell.split = this.seen.has(cell);
        if (!spell.split && sound) this.seen.add(cell);
      }
    }
    return spell;
  }
}

// Why a spell is not grouped.
export function ungroupedMessage(spell, damaged) {
  if (spell.split) return kSpellSplitMessage;
  if (damaged || !spell.tooLong) return kSpellNotGroupedMessage;
  return spell.tooManyBytes ? kSpellTooManyBytesMessage : kSpellTooLongMessage;
}

// A cell as casemix group writes it: quoted when it holds a comma, a
// quotation mark or a line break, or begins or ends with a blank.
export function csvCell(text) {
  const value = text === null || text === undefined ? '' : String(text);
  const edge = value.length > 0 && (value[0] === ' ' || value[0] === '\t' ||
                                    value[value.length - 1] === ' ' || value[value.length - 1] === '\t');
  if (!edge && !/[",\r\n]/.test(value)) return value;
  return '"' + value.replace(/"/g, '""') + '"';
}

export function csvRow(cells) {
  return cells.map(csvCell).join(',') + '\n';
}

// Whether the header looks separated by semicolons: the hint casemix group gives.
export function semicolonHint(header) {
  const column = header.find((cell) => cell.indexOf(';') >= 0);
  if (column === undefined) return '';
  return `the header cell ${quoted(column)} holds semicolons: the extract looks separated by semicolons, ` +
         'but its columns must be separated by commas';
}
