// The record texts of tests/support, under this folder's test namespace.
#ifndef CASEMIX_TESTS_OTHERMODES_RECORD_TEXT_H_
#define CASEMIX_TESTS_OTHERMODES_RECORD_TEXT_H_

#include "support/record_text.h"

namespace casemix::othermodes_test {

using test::ErrorsText;
using test::ItemText;
using test::ListText;

}  // namespace casemix::othermodes_test

#endif  // CASEMIX_TESTS_OTHERMODES_RECORD_TEXT_H_
