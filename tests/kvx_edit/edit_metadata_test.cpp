/*
 * Drives the metadata calls of an edit handle: adding, finding, reading, deleting and counting
 * named items. Adding and deleting return the number of items afterwards, a name already taken or
 * not found gives -2, and bad arguments give 0. Several tests then save the document and load it
 * again, so the list in memory and the list in the file are held to the same rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvx/format/edit_document.h"
#include "tests/kvx_edit/edit_fixture.h"
#include "tests/support/scratch.h"

using namespace kvx;
using edittest::EditFixture;
using edittest::Handle;

namespace {

// Helpers that load the fixture, save and reload it, and wrap the C calls for std::string.
// SaveAndReload returns an empty handle when the load fails, so callers assert on it before use.
class EditMetadata : public testing::Test {
 protected:
  // The fixture holds one item, "title" = "abc".
  Handle LoadFixture() {
    std::string path = dir_.file("fixture.kvx");
    testsupport::WriteFile(path, testsupport::BuildDocument(EditFixture()).bytes);
    return edittest::Load(path);
  }
  Handle SaveAndReload(EditHandle* h) {
    // One file name is enough, as a second save replaces the first and the loaded handle is
    // checked by its own contents.
    std::string path = dir_.file("saved.kvx");
    EXPECT_EQ(Save_KVX4Edit(h, path.c_str()), 1);
    return edittest::Load(path);
  }
  int Add(EditHandle* h, const std::string& name, const std::string& data) {
    // The length is passed separately, so item data may contain zero bytes.
    return AddMetaData_KVX4Edit(h, name.c_str(), data.data(), static_cast<int32_t>(data.size()));
  }
  std::string Get(EditHandle* h, const std::string& name) {
    // Asks for the size first, because the reading call takes no buffer length and the caller must
    // provide enough room. A negative code comes back as text such as "<-2>", which makes a failed
    // lookup visible in a comparison.
    const int size = GetMetaDataSize_KVX4Edit(h, name.c_str());
    if (size < 0) return "<" + std::to_string(size) + ">";
    std::string out(static_cast<size_t>(size), '\0');
    EXPECT_EQ(GetMetaData_KVX4Edit(h, name.c_str(), out.data()), size);
    return out;
  }

  testsupport::ScratchDir dir_;
};

}  // namespace

TEST_F(EditMetadata, ItemsAreFoundByTheirExactName) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  EXPECT_EQ(GetMetaCount_KVX4Edit(h.get()), 1);
  EXPECT_EQ(Get(h.get(), "title"), "abc");

  // The fixture's "title" is the first item, so this one makes two.
  EXPECT_EQ(Add(h.get(), "a", "lower"), 2);
  EXPECT_EQ(Add(h.get(), "A", "upper"), 3);
  // A name already present is refused, and the read of "a" below shows that its first data stays.
  EXPECT_EQ(Add(h.get(), "a", "again"), -2);
  // The start of an existing name is a name of its own.
  EXPECT_EQ(Add(h.get(), "titl", "prefix"), 4);
  EXPECT_EQ(Get(h.get(), "a"), "lower");
  EXPECT_EQ(Get(h.get(), "A"), "upper");
  EXPECT_EQ(Get(h.get(), "titl"), "prefix");
  // Other case, one letter more, and a name with nothing in common.
  for (const char* missing : {"Title", "titles", "b"}) {
    SCOPED_TRACE(missing);
    char buffer[8];
    EXPECT_EQ(GetMetaDataSize_KVX4Edit(h.get(), missing), -2);
    EXPECT_EQ(GetMetaData_KVX4Edit(h.get(), missing, buffer), -2);
    EXPECT_EQ(DeleteMetaData_KVX4Edit(h.get(), missing), -2);
  }

  // A deletion keeps the order of the others, and so does a save.
  EXPECT_EQ(DeleteMetaData_KVX4Edit(h.get(), "a"), 3);
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  std::vector<std::string> names;
  for (const MetaItem& item : again->doc.meta_items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"title", "A", "titl"}));
  EXPECT_EQ(Get(again.get(), "titl"), "prefix");
}

TEST_F(EditMetadata, LastDeletionLeavesNoMetadataSection) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  // Here 0 is the number of items left. It is also the code for bad arguments, so the second
  // deletion's -2 confirms that the item went.
  EXPECT_EQ(DeleteMetaData_KVX4Edit(h.get(), "title"), 0);
  // The extension's mark for metadata must go with the last item, in memory as well as after a
  // reload.
  EXPECT_EQ(h->doc.extension[ExtensionBlock::kMetaItems], 0);
  EXPECT_EQ(DeleteMetaData_KVX4Edit(h.get(), "title"), -2);
  EXPECT_EQ(GetMetaDataSize_KVX4Edit(h.get(), "title"), -2);
  Handle saved = SaveAndReload(h.get());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->doc.meta_items.empty());
  EXPECT_EQ(saved->doc.extension[ExtensionBlock::kMetaItems], 0);

  // An empty item starts a new list; reading it copies nothing.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // A pointer is passed even for no data, because a null one is refused whatever the length.
  EXPECT_EQ(AddMetaData_KVX4Edit(saved.get(), "empty", buffer, 0), 1);
  EXPECT_EQ(GetMetaDataSize_KVX4Edit(saved.get(), "empty"), 0);
  // Reads into the middle of the marked buffer, so even a stray terminating zero would show among
  // the x's.
  EXPECT_EQ(GetMetaData_KVX4Edit(saved.get(), "empty", buffer + 1), 0);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
  Handle again = SaveAndReload(saved.get());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->doc.meta_items.size(), 1u);
  EXPECT_EQ(again->doc.meta_items[0].name, "empty");
  EXPECT_TRUE(again->doc.meta_items[0].data.empty());
}

TEST_F(EditMetadata, NamesMustFitTheirField) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  // 127 characters is the longest name taken; one more is refused with 0, not cut short.
  const std::string longest(127, 'n'), too_long(128, 'n');
  EXPECT_EQ(Add(h.get(), too_long, "x"), 0);
  EXPECT_EQ(Add(h.get(), longest, "x"), 2);
  // Looking up the long name gives -2. Were it cut to 127 characters, it would match the item just
  // added.
  EXPECT_EQ(GetMetaDataSize_KVX4Edit(h.get(), too_long.c_str()), -2);
  Handle again = SaveAndReload(h.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(Get(again.get(), longest), "x");
}

TEST_F(EditMetadata, RefusesBadArguments) {
  Handle h = LoadFixture();
  ASSERT_TRUE(h);
  char buffer[8];
  EXPECT_EQ(AddMetaData_KVX4Edit(nullptr, "n", "d", 1), 0);
  EXPECT_EQ(AddMetaData_KVX4Edit(h.get(), nullptr, "d", 1), 0);
  EXPECT_EQ(AddMetaData_KVX4Edit(h.get(), "", "d", 1), 0);
  // Null data is refused even with length 0, whereas an empty item with a pointer is taken.
  EXPECT_EQ(AddMetaData_KVX4Edit(h.get(), "n", nullptr, 0), 0);
  EXPECT_EQ(AddMetaData_KVX4Edit(h.get(), "n", "d", -1), 0);
  EXPECT_EQ(DeleteMetaData_KVX4Edit(nullptr, "title"), 0);
  EXPECT_EQ(DeleteMetaData_KVX4Edit(h.get(), ""), 0);
  EXPECT_EQ(GetMetaCount_KVX4Edit(nullptr), 0);
  EXPECT_EQ(GetMetaDataSize_KVX4Edit(nullptr, "title"), 0);
  EXPECT_EQ(GetMetaDataSize_KVX4Edit(h.get(), nullptr), 0);
  EXPECT_EQ(GetMetaData_KVX4Edit(nullptr, "title", buffer), 0);
  EXPECT_EQ(GetMetaData_KVX4Edit(h.get(), "", buffer), 0);
  EXPECT_EQ(GetMetaData_KVX4Edit(h.get(), "title", nullptr), 0);
  // None of the refused calls changed the list.
  EXPECT_EQ(GetMetaCount_KVX4Edit(h.get()), 1);
}
