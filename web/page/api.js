// Calls of the service's routes from the page: the same origin, the API key
// when the service asks for one (kept for this tab only, in sessionStorage),
// and problem documents read into one sentence.
const kKeyName = 'casemix-api-key';

export class ServiceError extends Error {
  constructor(status, detail) {
    super(detail ? `${detail} (${status})` : `the service answered ${status}`);
    this.status = status;
    this.detail = detail;
  }
}

let onKeyWanted = () => {};
export function whenKeyWanted(callback) { onKeyWanted = callback; }

export function setKey(key) {
  if (key) sessionStorage.setItem(kKeyName, key);
  else sessionStorage.removeItem(kKeyName);
}

function headers(extra) {
  const all = { ...extra };
  const key = sessionStorage.getItem(kKeyName);
  if (key) all.Authorization = 'Bearer ' + key;
  return all;
}

// fetch() of a route; a 401 asks the page for the key.
export async function call(path, { method = 'GET', body, type, signal } = {}) {
  const response = await fetch(path, {
    method, body, signal, cache: 'no-store', credentials: 'omit',
    headers: headers(type ? { 'Content-Type': type } : {}),
  });
  if (response.status === 401) onKeyWanted();
  return response;
}

// The detail of a problem document, or ''.
export async function problemDetail(response) {
  try {
    const problem = await response.json();
    return typeof problem.detail === 'string' ? problem.detail : '';
  } catch {
    return '';
  }
}

// GET of a JSON route; throws a ServiceError for any other status than 200.
export async function getJson(path) {
  const response = await call(path);
  if (response.status !== 200) throw new ServiceError(response.status, await problemDetail(response));
  return response.json();
}
