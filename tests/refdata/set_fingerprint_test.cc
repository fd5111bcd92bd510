// The fingerprint of a reference set: the SHA-256 of every byte of each
// table as it was read (checked against libcrypto's one-shot digest of the
// file), the rows the loader read, and the set id over the six.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>

#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_database.h"
#include "refdata/set_fingerprint.h"
#include "refdata/sha256.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

using test::Rows;
using test::TableFolder;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libcrypto's digest of the whole text at once, in hexadecimal.
std::string OneShotSha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

TEST(Sha256Test, PiecesDigestAsTheWhole) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string text(10000, 'x');
  Sha256 digest;
  for (size_t i = 0; i < text.size(); i += 333) digest.Update(text.substr(i, 333));
  EXPECT_EQ(digest.FinishHex(), OneShotSha256(text));
  // Finishing starts a new digest.
  digest.Update("abc");
  EXPECT_EQ(digest.FinishHex(), Sha256Hex("abc"));
}

// A set of six small tables, one of which ends early: a blank line in its
// middle ends the rows the loader reads, not the bytes the digest covers.
void WriteSet(const TableFolder& folder) {
  folder.Write(TableId::kValidationLists, {{"Sex", "1"}, {"Sex", "2"}});
  // Two rows, a blank line, then several chunks of rows never loaded.
  Rows unread;
  for (int i = 0; i < 900; ++i) unread.push_back({"Ages", std::to_string(i), std::to_string(i)});
  folder.WriteText(TableId::kLists, "Ages,1,1\nAges,2,2\n\n" + test::JoinRows(unread));
  folder.Write(TableId::kRuleDefs, {{"Always", "True", "", "", "", "", ""}});
  folder.Write(TableId::kTriggerAndRulesToHrg,
               {{"EM", "AEPatGroup", "10", "Always", "VB01Z", "", "Always", ""}});
  folder.Write(TableId::kCombination, {});
  folder.Write(TableId::kCode, {{"HRG6", "", "UZ01Z", "Invalid"}});
}

TEST(SetFingerprintTest, EveryByteOfEachTableAsItWasRead) {
  TableFolder folder;
  WriteSet(folder);
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(folder.path(), DefaultTableKey()));
  const SetFingerprint& fingerprint = database.fingerprint();
  ASSERT_TRUE(fingerprint.complete());
  ASSERT_EQ(fingerprint.tables.size(), kTableCount);
  std::string lines;
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    SCOPED_TRACE(std::string(TableFileName(table)));
    const std::string bytes = ReadBytes(folder.FilePath(table));
    const TableFingerprint& print = fingerprint.tables[i];
    EXPECT_EQ(print.file, TableFileName(table));
    EXPECT_EQ(print.size, bytes.size());
    EXPECT_EQ(print.sha256, OneShotSha256(bytes));
    EXPECT_EQ(print.rows, database.Report(table).rows_read);
    lines += print.file + " " + std::to_string(print.size) + " " + print.sha256 + "\n";

    // The tools' reading of one file gives the same, without a load.
    TableFingerprint alone;
    ASSERT_TRUE(FingerprintTableFile(table, folder.FilePath(table), DefaultTableKey(), alone));
    EXPECT_EQ(alone, print);
  }
  EXPECT_EQ(fingerprint.tables[1].rows, 2u);  // the rows before the blank line
  EXPECT_GT(fingerprint.tables[1].size, 2 * EncryptedTableReader::kChunkSize);
  EXPECT_EQ(fingerprint.set_id, OneShotSha256(lines));
  EXPECT_EQ(SetIdOf(fingerprint.tables), fingerprint.set_id);
}

TEST(SetFingerprintTest, AnyChangeOfAByteChangesTheSetId) {
  TableFolder folder;
  WriteSet(folder);
  ReferenceDatabase first;
  ASSERT_TRUE(first.Load(folder.path(), DefaultTableKey()));
  // The same rows, padded otherwise: other bytes, the same tables loaded.
  folder.WriteText(TableId::kCode, "HRG6,,UZ01Z,Invalid\n\n\n\n\n\n\n\n");
  ReferenceDatabase second;
  ASSERT_TRUE(second.Load(folder.path(), DefaultTableKey()));
  EXPECT_EQ(second.fingerprint().tables[5].rows, first.fingerprint().tables[5].rows);
  EXPECT_NE(second.fingerprint().tables[5].sha256, first.fingerprint().tables[5].sha256);
  EXPECT_NE(second.fingerprint().set_id, first.fingerprint().set_id);
}

TEST(SetFingerprintTest, IncompleteWithoutEverySixTablesReadWhole) {
  TableFolder folder;
  WriteSet(folder);
  std::remove(folder.FilePath(TableId::kCode).c_str());
  ReferenceDatabase missing;
  EXPECT_FALSE(missing.Load(folder.path(), DefaultTableKey()));
  EXPECT_FALSE(missing.fingerprint().complete());
  EXPECT_TRUE(missing.fingerprint().tables[5].sha256.empty());

  WriteSet(folder);
  folder.Write(TableId::kRuleDefs, {{"R", "DataItemInList", "Age", "", "", "", "NoSuchList"}});
  ReferenceDatabase broken;
  EXPECT_THROW(broken.Load(folder.path(), DefaultTableKey()), ReferenceDataError);
  EXPECT_FALSE(broken.fingerprint().complete());

  EXPECT_EQ(ReferenceDatabase().fingerprint().tables.size(), 0u);
  TableFingerprint none;
  EXPECT_FALSE(FingerprintTableFile(TableId::kCode, folder.FilePath(TableId::kCode) + ".absent",
                                    DefaultTableKey(), none));
}

}  // namespace
}  // namespace casemix
