/*
 * Checks how TProgramRegistry places a product's key under \Software\Orvel in the current-user
 * root of a registry store, and how it reads and writes string values there. Each test passes in a
 * TMemoryRegistryStore and then inspects that store directly to see what a registry call left
 * behind. The last test passes no store and looks in the platform's store instead.
 */
#include "base/ProgramRegistry.h"

#include <gtest/gtest.h>

#include "fakes/FakePlatform.h"
#include "fakes/MemoryRegistryStore.h"

namespace {

constexpr auto kUser = TRegistryRoot::CurrentUser;

TEST(OrvelRegistry, ProductKeyLiesBelowSoftwareOrvel) {
  TMemoryRegistryStore store;
  // Both spellings, with and without the leading backslash, must end with exactly one leading
  // backslash in the product name and key path.
  for (const char* name : {"Tarvex", "\\Tarvex"}) {
    const TProgramRegistry registry(name, &store);
    EXPECT_EQ(registry.ProductName, "\\Tarvex") << name;
    EXPECT_EQ(registry.KeyPath, "\\Software\\Orvel\\Tarvex") << name;
  }
}

TEST(OrvelRegistry, AReadCreatesTheKeyAndMissingValuesReadEmpty) {
  TMemoryRegistryStore store;
  TProgramRegistry registry("Tarvex", &store);
  // Reading a value that was never written returns the empty string instead of failing, yet it
  // still creates the key, which holds no values.
  EXPECT_EQ(registry.ReadValue("AddingURL"), "");
  EXPECT_TRUE(store.KeyExists(kUser, "\\Software\\Orvel\\Tarvex"));
  EXPECT_TRUE(store.ValueNames(kUser, "\\Software\\Orvel\\Tarvex").empty());
}

TEST(OrvelRegistry, WritesStringsThatReadBackAndEmptyClears) {
  TMemoryRegistryStore store;
  TProgramRegistry registry("Tarvex", &store);
  ASSERT_TRUE(registry.WriteValue("AddingURL", "http://example.com/a.zip"));
  EXPECT_EQ(store.ReadValue(kUser, "\\Software\\Orvel\\Tarvex", "AddingURL").Kind,
            TRegistryValueKind::String);
  // A second registry object on the same store reads the value, so the value lives in the store
  // and not in the object that wrote it.
  EXPECT_EQ(TProgramRegistry("Tarvex", &store).ReadValue("AddingURL"), "http://example.com/a.zip");

  // Writing the empty string succeeds and reads back the same way a missing value does.
  ASSERT_TRUE(registry.WriteValue("AddingURL", ""));
  EXPECT_EQ(registry.ReadValue("AddingURL"), "");
}

TEST(OrvelRegistry, AValueOfAnotherKindRaises) {
  TMemoryRegistryStore store;
  // Integer and Binary values are put straight into the store, so the registry meets names that
  // exist but are not strings.
  store.WriteValue(kUser, "\\Software\\Orvel\\Tarvex", "Count", {TRegistryValueKind::Integer, "5"});
  store.WriteValue(kUser, "\\Software\\Orvel\\Tarvex", "Blob", {TRegistryValueKind::Binary, "\1"});
  TProgramRegistry registry("Tarvex", &store);
  EXPECT_THROW(registry.ReadValue("Count"), ERegistryError);
  EXPECT_THROW(registry.ReadValue("Blob"), ERegistryError);
}

TEST(OrvelRegistry, WriteReportsAStoreThatRefuses) {
  TMemoryRegistryStore store;
  // When the store refuses writes, WriteValue returns false instead of throwing, and a later read
  // still gives the empty string.
  store.ReadOnly = true;
  TProgramRegistry registry("Tarvex", &store);
  EXPECT_FALSE(registry.WriteValue("AddingURL", "x"));
  EXPECT_EQ(registry.ReadValue("AddingURL"), "");
}

TEST(OrvelRegistry, WithoutAStoreUsesThePlatformsPerUserStore) {
  TFakePlatform platform;
  // With no store argument, the registry uses the per-user store of the platform object alive in
  // this test.
  TProgramRegistry registry("TVXBar");
  ASSERT_TRUE(registry.WriteValue("BtnText", "1"));
  EXPECT_EQ(platform.Store.ReadString(kUser, "\\Software\\Orvel\\TVXBar", "BtnText"), "1");
}

}  // namespace
