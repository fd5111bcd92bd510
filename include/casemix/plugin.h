// The casemix grouping plug-in, as a host sees it.
//
// A host loads libcasemix.so, finds the functions below by their undecorated
// names and calls them one at a time from one thread: the library takes no
// locks and keeps one processor object behind every call.
//
//   1. Identity: GetVersion, Info and the CS_* constant exports answer at any
//      time and never create the processor.
//   2. Preparation: CS_Prepare(folder) loads the six enciphered reference
//      tables from `folder` (the folder text must end with a separator) and
//      prepares every grouping mode. CS_SetTableKey changes the key used by
//      later preparations; CS_GetPreparationReport says what the last
//      preparation found, and why it failed when it did.
//   3. Requests: CS_Process writes one JSON response per JSON request into the
//      host's buffer; CS_GetSchema writes the schema document and
//      CS_GetFingerprint the fingerprint of the tables in use.
//
// Beside the exports of the design the library adds two of its own,
// CS_GetPreparationReport and CS_Explain (why a request grouped as it did);
// the design's exports are unchanged by them.
//
// Output buffers belong to the host. For a document of L characters and a
// buffer of capacity C, CS_Process, CS_Explain, CS_GetSchema and
// CS_GetFingerprint return a count R:
//   - L < C: the buffer holds the whole document and a terminating zero,
//     and R = L + 1;
//   - L >= C: it holds the first C - 1 characters and a terminating zero
//     (nothing at all when C is 0), and R = L.
// So R < C always means a whole document, and R > C a cut one: ask again
// with a capacity of at least R + 1. R == C happens both for a whole
// document of C - 1 characters and for a cut one of C characters, and the
// buffer then holds the same C - 1 characters and a zero either way, so the
// count alone cannot tell them apart. Either of two ways can: the text is
// whole exactly when it is a complete JSON document (every document is one
// JSON object ending with the brace that closes it, which a cut copy lacks);
// or ask again with a capacity of at least R + 2, which holds the document
// whichever it was, and the new count is then below the capacity.
// R == 0 means nothing was written (CS_Process and CS_Explain: no buffer, or
// a capacity below 256). Texts returned by the library are static.
//
// No exception ever leaves an export.
#ifndef CASEMIX_PLUGIN_H_
#define CASEMIX_PLUGIN_H_

#include <stdint.h>

#if defined(CASEMIX_BUILDING_PLUGIN)
#define CASEMIX_EXPORT __attribute__((visibility("default")))
#else
#define CASEMIX_EXPORT
#endif

#ifdef __cplusplus

// The interface of the one processor behind the exports. A host may call
// GetPlugin() once and use these operations instead of the CS_* forwarders;
// both reach the same object.
class CASEMIX_EXPORT IProcessor {
 public:
  IProcessor();
  IProcessor(const IProcessor& other);
  IProcessor& operator=(const IProcessor& other);
  virtual ~IProcessor();

  // Groups one request; see CS_Process.
  virtual int32_t Process(int32_t unused, const char* request, char* output,
                          uint64_t capacity) = 0;
  // Writes the schema document; see CS_GetSchema.
  virtual int32_t GetSchema(char* output, uint64_t capacity) = 0;
  // Loads the reference tables from `folder` and prepares every mode.
  virtual bool Prepare(const char* folder) = 0;
};

extern "C" {
#endif

// Filled by Info: five 64-bit members.
typedef struct PluginInfo {
  int64_t kind;                 // always 1
  const char* plugin_name;      // "R_3604"
  const char* class_name;       // "Processor"
  const char* protocol_format;  // "JSON"
  const char* description;      // "Corvenna 2021-22"
} PluginInfo;

// Interface version: 11.
CASEMIX_EXPORT int32_t GetVersion(void);

#ifdef __cplusplus
// The one processor, created on first use. The same pointer every time.
CASEMIX_EXPORT IProcessor* GetPlugin(void);
#endif

// Fills `info` and returns it; a null pointer is returned unchanged.
CASEMIX_EXPORT PluginInfo* Info(PluginInfo* info);

CASEMIX_EXPORT const char* CS_PluginName(void);      // "R_3604"
CASEMIX_EXPORT const char* CS_ProtocolFormat(void);  // "JSON"
CASEMIX_EXPORT const char* CS_Description(void);     // "Corvenna 2021-22"
CASEMIX_EXPORT int32_t CS_VersionMjr(void);          // 1
CASEMIX_EXPORT int32_t CS_VersionMnr(void);          // 0

// Loads the reference tables from `folder` (file names are appended to the
// folder text as it stands) and prepares every mode. Returns 1 on success, 0
// when a table is missing, a table is broken, or a mode lacks what it needs.
// A failed preparation leaves the previous reference data in use.
CASEMIX_EXPORT int32_t CS_Prepare(const char* folder);

// Groups one zero-terminated JSON request. Returns 0 without writing when
// `output` is null or `capacity` is below 256; otherwise the character count
// of the response (see the buffer rules above).
CASEMIX_EXPORT int32_t CS_Process(int32_t unused, const char* request,
                                  char* output, uint64_t capacity);

// Groups one request exactly as CS_Process does and writes one JSON document
// holding the same response and the trace of every grouping decision, each
// that comes from a reference table naming the table's file, the row's line
// in the deciphered table and its key fields (docs/explain.md):
//   {"Explain":{"Version":"1","Level":"decisions"},"Response":{...},"Trace":[...]}
// "Response" is exactly what CS_Process writes for `request`. `level` 0
// traces the decisions (every lookup, gate group and row tried, the
// condition that decided each rule, the checks that failed, what each step
// wrote), 1 every condition evaluated and every check. The buffer rules of
// CS_Process apply; any other `level` writes nothing and returns 0.
CASEMIX_EXPORT int32_t CS_Explain(const char* request, char* output, uint64_t capacity,
                                  int32_t level);

// Writes the schema document. Any capacity is accepted; with 0 nothing is
// stored and the document's length is still returned.
CASEMIX_EXPORT int32_t CS_GetSchema(char* output, uint64_t capacity);

// Writes the fingerprint of the reference tables in use, one JSON object:
//   {"SetId":"<64 hex digits>","Tables":[{"File":"ValidationLists.csv.enc",
//    "Size":1234,"SHA256":"<64 hex digits>","Rows":56}, ...]}
// with the six tables in load order: each file's size, the SHA-256 of its
// enciphered bytes and the rows read from it, and one set id, the SHA-256 of
// six lines "<File> <Size> <SHA256>\n" in that order. The bytes are hashed
// as CS_Prepare reads them, so the fingerprint names exactly the tables the
// answers come from. The tables in use are those of the last CS_Prepare
// whose six files all loaded (also when a mode then lacked what it needs and
// CS_Prepare answered 0); before one, the document is {}. Any capacity is
// accepted, as for CS_GetSchema; the buffer rules above apply.
CASEMIX_EXPORT int32_t CS_GetFingerprint(char* output, uint64_t capacity);

// Why the last CS_Prepare answered as it did: one JSON object, written with
// the same buffer rules as CS_GetSchema (any capacity; 0 stores nothing and
// the length is still returned):
//   "Prepared"          what CS_Prepare returned (true or false);
//   "Folder"            the folder text it was given;
//   "Problems"          one line per problem, the reason first (a key that is
//                       probably wrong, a table that did not open, stopped
//                       early or holds no rows, a broken reference, a need of
//                       a mode that is missing); empty for a sound folder;
//   "KeyProbablyWrong"  true when every table that opened deciphers to noise;
//   "Tables"            per table: "File", "Opened", "RowsRead",
//                       "RowsSkipped", "Complete", "Ending";
//   "Modes"             per mode: "Name", "Prepared", "Missing" (its needs
//                       the folder lacks), "Error" when its preparation
//                       raised one.
// A folder can prepare (CS_Prepare returns 1) and still list problems, such
// as a validation list that is missing, which leaves its item unchecked.
// Before any CS_Prepare: {"Prepared":false,"Problems":["not prepared yet"]}.
// After a failed CS_Prepare the previous reference data stays in use; the
// report describes the failed attempt.
CASEMIX_EXPORT int32_t CS_GetPreparationReport(char* output, uint64_t capacity);

// Sets the key text of the reference tables for later CS_Prepare calls.
// A null key restores the built-in default. Returns 1 when the key was
// accepted, 0 for an empty key (which is rejected and changes nothing).
CASEMIX_EXPORT int32_t CS_SetTableKey(const char* key);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // CASEMIX_PLUGIN_H_
