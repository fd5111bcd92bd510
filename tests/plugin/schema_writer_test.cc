/*
 * Compares the JSON text that WriteSchema produces for a registry of fake modes with exact
 * expected strings. Modes get their field names first, then are registered by address, and the
 * schema is written last. The tests cover an empty registry, one complete mode, the order and
 * filtering of several modes, and buffers too small for the text.
 */
#include "plugin/schema_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_mode.h"

namespace casemix {
namespace {

using test::FakeMode;

std::string Schema(const ModeRegistry& registry, size_t capacity = 1 << 16, int32_t* result = nullptr) {
  // One byte more than the writer is told of, so data() is a real address even at capacity 0. That
  // case returns an empty string without reading the buffer, because no terminating zero is
  // written there.
  std::vector<char> buffer(capacity + 1, '#');
  const int32_t count = WriteSchema(registry, buffer.data(), capacity);
  if (result) *result = count;
  return capacity ? std::string(buffer.data()) : std::string();
}

constexpr const char* kEmptySchema =
    R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})";

TEST(SchemaWriter, NoModesBeforePreparation) {
  ModeRegistry registry;
  EXPECT_EQ(Schema(registry), kEmptySchema);
}

TEST(SchemaWriter, WorkedExampleForEm) {
  FakeMode em("EM", "Emergency Medicine (EM)", 1, true);
  em.fields().input_episode = {"Age", "AEPatGroup", "Invest", "Treat"};
  em.fields().output_episode = {"HRG"};
  ModeRegistry registry;
  registry.Register(&em);
  // Id and Errors are not in the fake's field lists, so they must come from the writer, ahead of
  // the listed names. The js delimiter is needed where the text holds a parenthesis followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(Schema(registry),
            R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[)"
            R"js({"Name":"EM","Description":"Emergency Medicine (EM)","MaxEpisodes":1,"HideSpellOutput":true,)js"
            R"("InputSpellFields":[{"Name":"Id","Type":"string","persistOnCopy":"true"}],)"
            R"("InputEpisodeFields":[{"Name":"Id","Type":"string","required":"true"},)"
            R"({"Name":"Age","Type":"string","required":"true"},{"Name":"AEPatGroup","Type":"string"},)"
            R"({"Name":"Invest","Type":"stringarray"},{"Name":"Treat","Type":"stringarray"}],)"
            R"("OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}],)"
            R"("OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"},)"
            R"({"Name":"HRG","Type":"string"}]}]}})");
}

TEST(SchemaWriter, ModesInFixedOrderWithApcAttributes) {
  FakeMode nrd("NRD", "National Renal Dataset (NRD)", 1, true);
  FakeMode apc("APC", "Admitted Patient Care (APC)", 87, false);
  FakeMode unknown("XYZ", "Not published", 1, true);
  apc.fields().output_spell = {"HRG", "Loopback9"};
  ModeRegistry registry;
  // Registered as NRD, XYZ, APC, yet APC must come out before NRD and XYZ must not appear at all.
  registry.Register(&nrd);
  registry.Register(&unknown);
  registry.Register(&apc);
  const std::string schema = Schema(registry);
  EXPECT_LT(schema.find(R"("Name":"APC")"), schema.find(R"("Name":"NRD")"));
  EXPECT_EQ(schema.find("XYZ"), std::string::npos);
  // The spell-level Id is marked required here, unlike in the EM example, where it has only
  // persistOnCopy.
  EXPECT_NE(schema.find(R"("MaxEpisodes":87,"HideSpellOutput":false,"InputSpellFields":[{"Name":"Id",)"
                        R"("Type":"string","required":"true","persistOnCopy":"true"}])"),
            std::string::npos);
  EXPECT_NE(schema.find(R"({"Name":"Loopback9","Type":"default"})"), std::string::npos);
}

TEST(SchemaWriter, AnyCapacityIsAccepted) {
  ModeRegistry registry;
  const std::string whole = kEmptySchema;
  int32_t result = 0;
  // The count covers the whole text whatever was stored. With capacity 10, nine characters and a
  // zero are kept; the result gains one for the zero only when everything fits.
  Schema(registry, 0, &result);
  EXPECT_EQ(result, static_cast<int32_t>(whole.size()));
  EXPECT_EQ(Schema(registry, 10, &result), whole.substr(0, 9));
  EXPECT_EQ(result, static_cast<int32_t>(whole.size()));
  EXPECT_EQ(Schema(registry, whole.size() + 1, &result), whole);
  EXPECT_EQ(result, static_cast<int32_t>(whole.size() + 1));
  EXPECT_EQ(WriteSchema(registry, nullptr, 100), static_cast<int32_t>(whole.size()));
}

}  // namespace
}  // namespace casemix
