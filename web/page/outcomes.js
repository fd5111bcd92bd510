// What an answer shows of one spell, and the counts of a run made of them,
// by the rules of casemix group (tools/batch/README.md): a spell or an
// episode answered "Success" true is grouped only when it has its HRG; the
// HRGs counted are each spell's spell-level HRG where the answer writes
// one, otherwise each episode's; errors are counted as "Field: Message".
//
// Pure functions and plain objects; nothing here touches the page.

function member(object, name) {
  return Object.prototype.hasOwnProperty.call(object, name) ? object[name] : undefined;
}

function stringMember(object, name) {
  const value = member(object, name);
  return typeof value === 'string' ? value : null;
}

// An output item as a CSV cell: a text, a list's texts joined with ';',
// null when the answer does not write it.
export function cellOf(value) {
  if (typeof value === 'string') return value;
  if (!Array.isArray(value)) return null;
  return value.filter((element) => typeof element === 'string').join(';');
}

function errorsOf(object, listSection) {
  const errors = member(object, 'Errors');
  if (!Array.isArray(errors)) return [];
  return errors.filter((error) => error && typeof error === 'object' && !Array.isArray(error)).map((error) => ({
    section: stringMember(error, 'Section') ?? listSection,
    field: stringMember(error, 'Field') ?? '',
    message: stringMember(error, 'Message') ?? '',
    value: stringMember(error, 'Value') ?? '',
    index: stringMember(error, 'Index') ?? '',
  }));
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The outcome of one answer ({answered, success, id, errors, hrg, outputs,
// episodes}); output cells for the names given. Null when the answer is
// not a JSON object; {answered: false} for "{}".
export function outcomeFromResponse(text, spellFields, episodeFields) {
  let document;
  try {
    document = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(document)) return null;
  if (Object.keys(document).length === 0) return { answered: false };
  const outcome = {
    answered: true,
    success: member(document, 'Success') === true,
    errors: errorsOf(document, 'spell'),
    id: stringMember(document, 'Id'),
    outputs: spellFields.map((name) => cellOf(member(document, name))),
    hrg: cellOf(member(document, 'HRG')),
    episodes: [],
  };
  const episodes = member(document, 'Episodes');
  if (!Array.isArray(episodes)) return outcome;
  for (const episode of episodes) {
    if (!isObject(episode)) continue;
    outcome.episodes.push({
      id: stringMember(episode, 'Id'),
      success: member(episode, 'Success') === true,
      errors: errorsOf(episode, 'episode'),
      outputs: episodeFields.map((name) => cellOf(member(episode, name))),
      hrg: cellOf(member(episode, 'HRG')),
    });
  }
  return outcome;
}

export function errorKey(error) { return error.field + ': ' + error.message; }

function bump(map, key) { map.set(key, (map.get(key) || 0) + 1); }

// The counts of a run, named as casemix group's --summary names them.
export class Tally {
  constructor() {
    this.counts = {
      RecordsRead: 0, RecordsWritten: 0, Spells: 0, SpellsGrouped: 0, SpellsWithoutHRG: 0,
      Episodes: 0, EpisodesGrouped: 0, EpisodesWithoutHRG: 0, UnusableRequests: 0, DamagedRows: 0,
      LongLines: 0, BlankLines: 0, SplitSpells: 0, SpellsOverModeLimit: 0,
    };
    this.hrgs = new Map();
    this.errors = new Map();        // "Field: Message" -> count
    this.errorParts = new Map();    // "Field: Message" -> {field, message}
  }

  add(outcome) {
    const counts = this.counts;
    if (!outcome.answered) {
      counts.UnusableRequests++;
      return;
    }
    if (outcome.hrg !== null) bump(this.hrgs, outcome.hrg);
    for (const error of outcome.errors) this.addError(error);
    let withHrg = 0;
    let withoutHrg = 0;
    for (const episode of outcome.episodes) {
      counts.Episodes++;
      if (episode.success) {
        if (episode.hrg !== null && episode.hrg !== '') withHrg++;
        else withoutHrg++;
      }
      if (outcome.hrg === null && episode.hrg !== null) bump(this.hrgs, episode.hrg);
      for (const error of episode.errors) this.addError(error);
    }
    counts.Spells++;
    counts.EpisodesGrouped += withHrg;
    counts.EpisodesWithoutHRG += withoutHrg;
    if (!outcome.success) return;
    const hasHrg = outcome.hrg !== null ? outcome.hrg !== '' : withHrg > 0 && withoutHrg === 0;
    if (hasHrg) counts.SpellsGrouped++;
    else counts.SpellsWithoutHRG++;
  }

  addError(error) {
    const key = errorKey(error);
    bump(this.errors, key);
    if (!this.errorParts.has(key)) this.errorParts.set(key, { field: error.field, message: error.message });
  }

  // Every count, the failed ones worked out, in the order of --summary.
  summary() {
    const c = this.counts;
    return {
      RecordsRead: c.RecordsRead, RecordsWritten: c.RecordsWritten, Spells: c.Spells,
      SpellsGrouped: c.SpellsGrouped, SpellsWithoutHRG: c.SpellsWithoutHRG,
      SpellsFailed: c.Spells - c.SpellsGrouped - c.SpellsWithoutHRG,
      Episodes: c.Episodes, EpisodesGrouped: c.EpisodesGrouped, EpisodesWithoutHRG: c.EpisodesWithoutHRG,
      EpisodesFailed: c.Episodes - c.EpisodesGrouped - c.EpisodesWithoutHRG,
      UnusableRequests: c.UnusableRequests, DamagedRows: c.DamagedRows, LongLines: c.LongLines,
      BlankLines: c.BlankLines, SplitSpells: c.SplitSpells, SpellsOverModeLimit: c.SpellsOverModeLimit,
    };
  }
}

// The entries of a count map, most frequent first, ties in code order.
export function top(map, limit = Infinity) {
  const entries = [...map.entries()].sort((a, b) => (b[1] - a[1]) || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return entries.slice(0, limit);
}
