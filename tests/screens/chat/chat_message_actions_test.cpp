// The long-press actions' desktop stand-ins: the clipboard, and saved media (a picture or clip into
// the saved folder, a card as a new .vcf in the contacts folder, nothing overwritten).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/Pasteboard.h"
#include "screens/chat/ChatMessageActions.h"
#include "tests/support/test_home.h"

namespace fs = std::filesystem;
using zavrel::screens::ChatMessageActions;

namespace {

std::string write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path.string();
}

// A file that cannot be opened reads as "", so a missing copy fails the comparison instead of
// throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    // The stream buffer iterators keep spaces and newlines, which the card comparison needs.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(ChatMessageActions, SavedMediaIsCopiedBesideWhatIsThereAndCardsBecomeVcf) {
    const fs::path dir = zavrel::test::makeTempDir("saved");
    // Only named here, not created: the first save into each must succeed anyway.
    const fs::path saved = dir / "Saved", contacts = dir / "Contacts";
    const std::string picture = write(dir / "beach.png", "png");
    const std::string card = write(dir / "bob.txt", "BEGIN:VCARD\nFN:Bob\nEND:VCARD\n");

    EXPECT_TRUE(ChatMessageActions::saveMediaFile(picture, false, saved, contacts));
    // The name is now taken, so this copy gets "-2" before the extension: beach.png, then
    // beach-2.png.
    EXPECT_TRUE(ChatMessageActions::saveMediaFile(picture, false, saved, contacts));
    EXPECT_EQ(read(saved / "beach.png"), "png");
    EXPECT_EQ(read(saved / "beach-2.png"), "png") << "a second save keeps the first";
    // With true the card goes to contacts, its extension replaced: bob.txt becomes bob.vcf.
    EXPECT_TRUE(ChatMessageActions::saveMediaFile(card, true, saved, contacts));
    EXPECT_EQ(read(contacts / "bob.vcf"), "BEGIN:VCARD\nFN:Bob\nEND:VCARD\n");
    EXPECT_FALSE(fs::exists(saved / "bob.txt"));

    EXPECT_FALSE(ChatMessageActions::saveMediaFile("", false, saved, contacts));
    EXPECT_FALSE(ChatMessageActions::saveMediaFile((dir / "missing.png").string(), false, saved, contacts));
    // This path exists, so checking existence alone would not reject it.
    EXPECT_FALSE(ChatMessageActions::saveMediaFile(dir.string(), false, saved, contacts)) << "a folder";
}

TEST(ChatMessageActions, CopyPutsTheTextOnTheClipboard) {
    ChatMessageActions actions(nullptr, {});
    actions.copyText("see you at five");
    EXPECT_EQ(ui::Pasteboard::string(), "see you at five");
}
