// A rule that cannot be evaluated: a kind without a test, or an unreadable
// gate position. It ends the evaluation and with it the request; the request
// path turns it into a "PLUGIN" error in the response.
#ifndef CASEMIX_RULES_RULE_ERROR_H_
#define CASEMIX_RULES_RULE_ERROR_H_

#include <stdexcept>

namespace casemix {

class RuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace casemix

#endif  // CASEMIX_RULES_RULE_ERROR_H_
