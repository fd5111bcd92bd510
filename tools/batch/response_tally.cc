/*
 * Reads a grouper response as a stream and adds its outcome, HRGs, errors and episode counts to a
 * tally. Key turns a member's name into a role, and the next value uses that role up; a stack of
 * frames says whether the member belongs to the spell, an episode or an error. Texts gather in the
 * ResponseCounter's scratch strings, which are reused from one response to the next, and flags and
 * counts in the Handler. Count calls AddTo only after a parse without error, so a broken response
 * adds one unusable request and nothing else.
 */
#include "batch/response_tally.h"

#include <cstdint>
#include <unordered_map>

#include "records/item_names.h"

namespace casemix::batch {
namespace {

// What the value after a key is to the tally.
enum class Role : uint8_t { kNone, kSuccess, kErrors, kHrg, kEpisodes, kField, kMessage };

// The containers the tally looks into; any other is passed over whole.
enum class Frame : uint8_t {
  kRoot,             // the response object
  kEpisode,          // an object in "Episodes"
  kError,            // an object in an "Errors"
  kErrorList,        // "Errors" of the spell or of an episode
  kEpisodeList,      // "Episodes"
  kSpellHrgList,     // the spell's "HRG" as a list
  kEpisodeHrgList,   // an episode's "HRG" as a list
};

// Root, episode, error: the deepest nesting the tally reads.
constexpr int kMaxFrames = 5;

// Hands out the next scratch string, growing the vector only when all are in use. The string still
// holds an earlier response's text, so the caller must overwrite it, and entries from `used` on
// are stale and must not be read.
std::string& Slot(std::vector<std::string>& slots, size_t& used) {
  if (used == slots.size()) slots.emplace_back();
  return slots[used++];
}

// Looks the key up first so that its text is copied only when it is new.
void Bump(std::unordered_map<std::string, uint64_t>& counts, const std::string& key) {
  const auto found = counts.find(key);
  if (found != counts.end()) {
    ++found->second;
  } else {
    counts.emplace(key, 1);
  }
}

}  // namespace

// The reader's handler: keeps a stack of the containers it reads and a depth
// of containers it passes over, and fills the counter's scratch; nothing is
// counted before the whole text has parsed.
class ResponseCounter::Handler {
 public:
  // Resetting the counts to 0 empties the lists while their strings keep their memory. The scratch
  // of single errors and episodes is cleared where each of those objects starts.
  explicit Handler(ResponseCounter& counter) : counter_(counter) {
    counter_.spell_hrg_.clear();
    counter_.error_count_ = 0;
    counter_.episode_hrg_count_ = 0;
  }

  bool Null() { return Scalar(false, {}, false); }
  bool Bool(bool value) { return Scalar(value, {}, false); }
  bool Int(int) { return Scalar(false, {}, false); }
  bool Uint(unsigned) { return Scalar(false, {}, false); }
  bool Int64(int64_t) { return Scalar(false, {}, false); }
  bool Uint64(uint64_t) { return Scalar(false, {}, false); }
  bool Double(double) { return Scalar(false, {}, false); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Scalar(false, {}, false); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return Scalar(false, std::string_view(text, length), true);
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    role_ = Role::kNone;
    const std::string_view name(text, length);
    uint8_t* seen = nullptr;
    switch (Top()) {
      case Frame::kRoot:
        seen = &root_seen_;
        // The one member the root has beyond an episode's; the other three are shared through the
        // fallthrough. `seen` is set before it, so root members are not marked in the episode's
        // mask.
        if (name == kEpisodes) role_ = Role::kEpisodes;
        [[fallthrough]];
      case Frame::kEpisode:
        if (seen == nullptr) seen = &episode_seen_;
        if (name == kSuccess) role_ = Role::kSuccess;
        if (name == kErrors) role_ = Role::kErrors;
        if (name == items::kHrg) role_ = Role::kHrg;
        break;
      case Frame::kError:
        seen = &error_seen_;
        if (name == kField) role_ = Role::kField;
        if (name == kMessage) role_ = Role::kMessage;
        break;
      default:
        break;
    }
    if (role_ == Role::kNone) return true;
    // One bit for each role: kHrg is 3 and gives 8, kMessage is 6 and gives 64. A mask of eight
    // bits has room for role values up to 7.
    const uint8_t bit = static_cast<uint8_t>(1u << static_cast<unsigned>(role_));
    if ((*seen & bit) != 0) {
      role_ = Role::kNone;  // only a member's first occurrence is read
    } else {
      *seen |= bit;
    }
    return true;
  }

  bool StartObject() {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    // With nothing skipped, depth 0 means the response's outermost value. A root that is an array
    // or a scalar never gets here, so root_object_ stays false and AddTo counts the response as
    // unusable.
    if (depth_ == 0) {
      root_object_ = true;
      Push(Frame::kRoot);
      return true;
    }
    role_ = Role::kNone;
    switch (Top()) {
      case Frame::kErrorList:
        error_seen_ = 0;
        counter_.field_.clear();
        counter_.message_.clear();
        Push(Frame::kError);
        return true;
      case Frame::kEpisodeList:
        // Episodes share one set of fields, so whatever is not reset here would carry over from
        // the episode before.
        episode_seen_ = 0;
        episode_success_ = false;
        episode_has_hrg_ = false;
        counter_.episode_hrg_.clear();
        Push(Frame::kEpisode);
        return true;
      default:
        ++skip_;
        return true;
    }
  }

  bool EndObject(rapidjson::SizeType member_count) {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    switch (Pop()) {
      case Frame::kRoot:
        root_members_ = member_count;
        break;
      case Frame::kError:
        Slot(counter_.error_keys_, counter_.error_count_)
            .assign(counter_.field_)
            .append(": ")
            .append(counter_.message_);
        break;
      case Frame::kEpisode:
        ++episodes_;
        // A successful episode with an empty HRG counts as one without; an unsuccessful episode
        // goes into neither count.
        if (episode_success_) {
          ++(episode_has_hrg_ && !counter_.episode_hrg_.empty() ? episodes_with_hrg_
                                                                : episodes_without_hrg_);
        }
        if (episode_has_hrg_) {
          // The swap passes the text on without copying and leaves the slot's old text in
          // episode_hrg_, so the emptiness test above has to come first. The next episode's start
          // clears it.
          Slot(counter_.episode_hrgs_, counter_.episode_hrg_count_).swap(counter_.episode_hrg_);
        }
        break;
      default:
        break;
    }
    return true;
  }

  bool StartArray() {
    if (skip_ > 0 || depth_ == 0) {
      ++skip_;
      return true;
    }
    // Taken and cleared at once, so that the role cannot be applied to a value inside the list.
    const Role role = role_;
    role_ = Role::kNone;
    const Frame top = Top();
    if (top == Frame::kRoot || top == Frame::kEpisode) {
      const bool spell = top == Frame::kRoot;
      switch (role) {
        case Role::kErrors:
          Push(Frame::kErrorList);
          return true;
        case Role::kEpisodes:
          Push(Frame::kEpisodeList);
          return true;
        case Role::kHrg:
          (spell ? spell_has_hrg_ : episode_has_hrg_) = true;
          (spell ? counter_.spell_hrg_ : counter_.episode_hrg_).clear();
          hrg_parts_ = 0;
          Push(spell ? Frame::kSpellHrgList : Frame::kEpisodeHrgList);
          return true;
        default:
          break;
      }
    }
    ++skip_;
    return true;
  }

  bool EndArray(rapidjson::SizeType) {
    if (skip_ > 0) {
      --skip_;
    } else {
      Pop();
    }
    return true;
  }

  // Adds what was read to `tally`; for a text that parsed.
  void AddTo(BatchTally& tally) const {
    // An empty object is as unusable as a root that is no object.
    if (!root_object_ || root_members_ == 0) {
      ++tally.unusable_requests;
      return;
    }
    tally.AddSpellOutcome(spell_success_, spell_has_hrg_ ? &counter_.spell_hrg_ : nullptr,
                          episodes_with_hrg_, episodes_without_hrg_);
    if (spell_has_hrg_) Bump(tally.hrgs, counter_.spell_hrg_);
    for (size_t i = 0; i < counter_.error_count_; ++i) Bump(tally.errors, counter_.error_keys_[i]);
    tally.episodes += episodes_;
    // Episode HRGs count only when the spell has none of its own. A spell with HRG "A" and two
    // episodes with "B" adds 1 to "A" and nothing to "B"; without the spell's HRG it adds 2 to
    // "B".
    if (!spell_has_hrg_) {
      for (size_t i = 0; i < counter_.episode_hrg_count_; ++i) {
        Bump(tally.hrgs, counter_.episode_hrgs_[i]);
      }
    }
  }

 private:
  static constexpr std::string_view kSuccess = "Success";
  static constexpr std::string_view kErrors = "Errors";
  static constexpr std::string_view kEpisodes = "Episodes";
  static constexpr std::string_view kField = "Field";
  static constexpr std::string_view kMessage = "Message";

  // A value that is no container: `truth` for the boolean true, `text` when
  // `is_string`.
  bool Scalar(bool truth, std::string_view text, bool is_string) {
    if (skip_ > 0 || depth_ == 0) return true;
    const Role role = role_;
    role_ = Role::kNone;
    switch (Top()) {
      case Frame::kRoot:
      case Frame::kEpisode: {
        const bool spell = Top() == Frame::kRoot;
        // Only the JSON value true sets success; the text "true" or the number 1 arrives with
        // `truth` false.
        if (role == Role::kSuccess) {
          (spell ? spell_success_ : episode_success_) = truth;
        } else if (role == Role::kHrg && is_string) {
          (spell ? spell_has_hrg_ : episode_has_hrg_) = true;
          (spell ? counter_.spell_hrg_ : counter_.episode_hrg_).assign(text);
        }
        break;
      }
      case Frame::kError:
        if (is_string && role == Role::kField) counter_.field_.assign(text);
        if (is_string && role == Role::kMessage) counter_.message_.assign(text);
        break;
      case Frame::kSpellHrgList:
      case Frame::kEpisodeHrgList:
        if (is_string) {
          std::string& hrg =
              Top() == Frame::kSpellHrgList ? counter_.spell_hrg_ : counter_.episode_hrg_;
          // Counts parts instead of testing for an empty string, so empty parts keep their place:
          // ["A", "", "B"] becomes "A;;B" and ["", "B"] becomes ";B".
          if (hrg_parts_++ > 0) hrg.push_back(';');
          hrg.append(text);
        }
        break;
      default:
        break;  // scalars among errors or episodes are passed over
    }
    return true;
  }

  // Needs at least one open frame; callers rule out depth 0 first or run only inside an object.
  Frame Top() const { return frames_[depth_ - 1]; }
  void Push(Frame frame) { frames_[depth_++] = frame; }
  Frame Pop() { return frames_[--depth_]; }

  ResponseCounter& counter_;
  // The longest path is kRoot, kEpisodeList, kEpisode, kErrorList, kError, which fills the array
  // exactly. Push does not check the bound, so a frame that nests deeper needs a larger
  // kMaxFrames.
  Frame frames_[kMaxFrames] = {};
  int depth_ = 0;
  size_t skip_ = 0;
  Role role_ = Role::kNone;
  bool root_object_ = false;
  rapidjson::SizeType root_members_ = 0;
  uint8_t root_seen_ = 0;
  uint8_t episode_seen_ = 0;
  uint8_t error_seen_ = 0;
  bool spell_success_ = false;
  bool spell_has_hrg_ = false;
  bool episode_success_ = false;
  bool episode_has_hrg_ = false;
  size_t hrg_parts_ = 0;
  uint64_t episodes_ = 0;
  uint64_t episodes_with_hrg_ = 0;
  uint64_t episodes_without_hrg_ = 0;
};

void ResponseCounter::Count(std::string_view response, BatchTally& tally) {
  Handler handler(*this);
  rapidjson::MemoryStream memory(response.data(), response.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
  // Whatever scratch a failed parse has filled is dropped when the next Handler is constructed.
  if (reader_.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError()) {
    ++tally.unusable_requests;  // as a response that is not a JSON object
    return;
  }
  handler.AddTo(tally);
}

void TallyResponse(std::string_view response, BatchTally& tally) {
  // A new counter for each call gives up the reuse of reader and scratch; for many responses, keep
  // one ResponseCounter and call Count.
  ResponseCounter counter;
  counter.Count(response, tally);
}

}  // namespace casemix::batch
