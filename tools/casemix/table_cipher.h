// Enciphering and deciphering whole reference tables with the table key.
//
// The reader deciphers a file in whole 8-byte blocks and scans every byte
// it read, so an enciphered table is always a whole number of blocks and
// its padding is scanned as text. The padding is therefore made of line
// feeds: appended after a final line feed they form empty lines, which end
// the table where it ended anyway. A text that does not end with a line
// feed first gets one, so its last line is read as a row like every other
// line (even one whose last field is empty, which the reader would drop as
// an unterminated last row). An empty text stays empty (an empty table).
//
// Deciphering writes back exactly the deciphered bytes, padding included:
// the tool does not guess which trailing line feeds were padding.
//
// Stateless functions; safe to call from any thread.
#ifndef CASEMIX_TOOLS_CASEMIX_TABLE_CIPHER_H_
#define CASEMIX_TOOLS_CASEMIX_TABLE_CIPHER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace casemix::tool {

inline constexpr size_t kCipherBlockSize = 8;

// `text` closed with a line feed and padded with line feeds to a multiple
// of the block size.
std::string PadTableText(std::string text);

// Pads `text` as above and enciphers it in place with `key`.
std::string EncipherTable(std::string text, std::string_view key);

// Deciphers `bytes` in place with `key`. False, leaving `bytes` unchanged,
// when its length is not a whole number of blocks: such a file is damaged or
// not an enciphered table, and its last block could not be deciphered.
bool DecipherTable(std::string& bytes, std::string_view key);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_TABLE_CIPHER_H_
