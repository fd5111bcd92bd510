// Where the loaders of the reference database take their rows from: the
// enciphered table reader, or rows held in memory (tests, tools).
//
// A source belongs to one loader for one table load; it is not thread-safe.
#ifndef CASEMIX_REFDATA_ROW_SOURCE_H_
#define CASEMIX_REFDATA_ROW_SOURCE_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace casemix {

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Reads the next row; returns its field count, 0 at the end of the data.
  virtual int32_t NextRow() = 0;
  // The fields of the row last read; the views, and the bytes they show,
  // stay valid until the next NextRow.
  virtual const std::vector<std::string_view>& Fields() const = 0;
  // The line the row last read begins on in the table's text, counting from
  // 1 (a header line counts, and a quoted line feed starts a line); 0 for a
  // source that does not count lines.
  virtual uint32_t Line() const { return 0; }
};

}  // namespace casemix

#endif  // CASEMIX_REFDATA_ROW_SOURCE_H_
