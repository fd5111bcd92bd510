// The sample reference set against the mode processors themselves: every
// mode's own preparation must find everything it needs in it.
#include <gtest/gtest.h>

#include <string>

#include "mode/mode_processor.h"
#include "plugin/mode_set.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"
#include "support/mode_needs.h"

namespace casemix::tool {
namespace {

TEST(SampleReferenceSetTest, EveryModePreparesFromIt) {
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(std::string(CASEMIX_SAMPLE_REFERENCE_DIR) + "/", DefaultTableKey()));
  ModeSet modes;
  modes.Prepare(database);
  ASSERT_EQ(modes.registry().size(), test::ModeNames().size());
  for (const std::string& name : test::ModeNames()) {
    SCOPED_TRACE(name);
    IModeProcessor* mode = modes.registry().Find(name);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->Prepare(database));
  }
}

}  // namespace
}  // namespace casemix::tool
