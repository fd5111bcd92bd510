// Charts drawn as plain HTML: a bar chart is a list whose bars are CSS
// widths, a heat map is a table whose cells are shaded by their count. Text
// stays readable at any width, screen readers read them as lists and tables,
// and nothing is loaded from anywhere. Every text is set with textContent:
// the data comes from users' extracts.
'use strict';

const CasemixCharts = (() => {
  function element(name, attributes, text) {
    const node = document.createElement(name);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (value !== undefined && value !== null) node.setAttribute(key, value);
    }
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function formatCount(value) {
    return Number(value).toLocaleString('en-GB');
  }

  // `part` of `whole` as a percentage rounded down to one decimal, so that a
  // share below the whole never reads 100%; "-" of nothing.
  function share(part, whole) {
    if (!whole) return '-';
    if (part === whole) return '100%';
    return (Math.floor((part * 1000) / whole) / 10).toFixed(1) + '%';
  }

  // A horizontal bar chart of `items` ([{label, value, href, title}]), the
  // largest bar full width. `caption` names the chart; `total`, when given,
  // adds each bar's share of it.
  function barChart(items, { caption, total, id, emptyText } = {}) {
    const figure = element('figure', { class: 'bar-chart', id });
    if (caption) figure.append(element('figcaption', {}, caption));
    if (items.length === 0) {
      figure.append(element('p', { class: 'empty' }, emptyText || 'Nothing to show.'));
      return figure;
    }
    const largest = Math.max(...items.map((item) => item.value), 1);
    const list = element('ol', { class: 'bars' });
    for (const item of items) {
      const row = element('li', { class: 'bar-row', 'data-label': item.label,
                                  'data-value': String(item.value) });
      const label = item.href ? element('a', { href: item.href }, item.label)
                              : element('span', {}, item.label);
      label.classList.add('bar-label');
      if (item.title) label.title = item.title;
      const track = element('span', { class: 'bar-track', 'aria-hidden': 'true' });
      const bar = element('span', { class: 'bar' });
      bar.style.width = Math.max((item.value / largest) * 100, 0.5) + '%';
      track.append(bar);
      const value = element('span', { class: 'bar-value' }, formatCount(item.value));
      if (total) value.append(element('span', { class: 'bar-share' }, ' ' + share(item.value, total)));
      row.append(label, track, value);
      list.append(row);
    }
    figure.append(list);
    return figure;
  }

  // A stacked bar of the parts of a whole ([{key, label, value, kind}]),
  // with a legend that gives each part's count and share.
  function stackedBar(parts, { caption, id } = {}) {
    const total = parts.reduce((sum, part) => sum + part.value, 0);
    const figure = element('figure', { class: 'stacked', id });
    if (caption) figure.append(element('figcaption', {}, caption));
    const bar = element('div', { class: 'stacked-bar', 'aria-hidden': 'true' });
    for (const part of parts) {
      if (!part.value) continue;
      const piece = element('span', { class: 'piece ' + (part.kind || '') });
      piece.style.width = (part.value / total) * 100 + '%';
      bar.append(piece);
    }
    const legend = element('ul', { class: 'legend' });
    for (const part of parts) {
      const entry = element('li', { class: part.kind || '' });
      entry.append(element('span', { class: 'swatch', 'aria-hidden': 'true' }),
                   element('span', {}, part.label + ': '),
                   element('strong', { 'data-count': part.key }, formatCount(part.value)),
                   element('span', { class: 'muted' }, ' (' + share(part.value, total) + ')'));
      legend.append(entry);
    }
    figure.append(bar, legend);
    return figure;
  }

  // A heat map: a table with a row per `rows` entry and a column per `columns`
  // entry; cell(row, column) gives {value, href, title} or null. Cells are
  // shaded by the logarithm of their value, so that a few large cells do not
  // wash out the rest; cells on the diagonal (same row and column key) are
  // marked.
  function heatMap(rows, columns, cell, { caption, rowHeading, columnHeading, id } = {}) {
    const wrapper = element('div', { class: 'table-scroll heat-scroll' });
    const table = element('table', { class: 'heat-map', id });
    if (caption) table.append(element('caption', {}, caption));
    const head = element('thead');
    const top = element('tr');
    top.append(element('th', { scope: 'col', class: 'corner' },
                       (rowHeading || '') + ' \u2193 / ' + (columnHeading || '') + ' \u2192'));
    for (const column of columns) top.append(element('th', { scope: 'col' }, column.label));
    head.append(top);
    table.append(head);
    let largest = 1;
    const values = rows.map((row) => columns.map((column) => {
      const found = cell(row, column);
      if (found) largest = Math.max(largest, found.value);
      return found;
    }));
    const body = element('tbody');
    rows.forEach((row, r) => {
      const line = element('tr');
      line.append(element('th', { scope: 'row' }, row.label));
      columns.forEach((column, c) => {
        const found = values[r][c];
        const td = element('td');
        if (row.key === column.key) td.classList.add('diagonal');
        if (found && found.value > 0) {
          const strength = Math.log1p(found.value) / Math.log1p(largest);
          td.style.setProperty('--heat', strength.toFixed(3));
          td.classList.add('hot');
          if (strength > 0.55) td.classList.add('strong');
          td.dataset.value = String(found.value);
          const text = formatCount(found.value);
          const content = found.href ? element('a', { href: found.href }, text) : element('span', {}, text);
          if (found.title) content.title = found.title;
          td.append(content);
        }
        line.append(td);
      });
      body.append(line);
    });
    table.append(body);
    wrapper.append(table);
    return wrapper;
  }

  // A table of `rows` (arrays of cells: text, or {text, href, numeric}),
  // under `headings`, in a wrapper that scrolls sideways on narrow screens.
  function table(headings, rows, { caption, id, numeric = [] } = {}) {
    const wrapper = element('div', { class: 'table-scroll' });
    const node = element('table', { id });
    if (caption) node.append(element('caption', {}, caption));
    const head = element('thead');
    const line = element('tr');
    headings.forEach((heading, index) => {
      line.append(element('th', { scope: 'col', class: numeric.includes(index) ? 'num' : undefined },
                          heading));
    });
    head.append(line);
    node.append(head);
    const body = element('tbody');
    for (const row of rows) {
      const tr = element('tr');
      row.forEach((cellValue, index) => {
        const td = element('td', { class: numeric.includes(index) ? 'num' : undefined });
        if (cellValue && typeof cellValue === 'object') {
          if (cellValue.href) td.append(element('a', { href: cellValue.href }, cellValue.text));
          else td.textContent = cellValue.text;
          if (cellValue.value !== undefined) td.dataset.value = String(cellValue.value);
        } else {
          td.textContent = cellValue === undefined || cellValue === null ? '' : String(cellValue);
        }
        tr.append(td);
      });
      body.append(tr);
    }
    node.append(body);
    wrapper.append(node);
    return wrapper;
  }

  return { element, formatCount, share, barChart, stackedBar, heatMap, table };
})();
