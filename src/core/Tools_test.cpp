/*
 * Exercises the helpers mostly at their edges: odd surpluses, negative free space, refused types,
 * file names in the way of folders and values outside 32 bits. A fake form records where it is
 * moved, so centring needs no window, and the folder test works on real files below the system's
 * temporary folder. Expected numbers are those of half-to-even rounding.
 */
#include "core/Tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/classlib/Exception.h"

namespace qv {
namespace {

using classlib::Variant;
namespace fs = std::filesystem;

TEST(ToolsTest, CenterText) {
    EXPECT_EQ(Tools::CenterText("abc", 8), "  abc   ");
    EXPECT_EQ(Tools::CenterText("x", 8), "    x   ");
    // Surplus 3 halves to 1.5 and rounds to 2, so the larger part is on the left here, unlike the
    // surplus of 5 above.
    EXPECT_EQ(Tools::CenterText("abcd", 7), "  abcd ");
    EXPECT_EQ(Tools::CenterText("a", 8).size(), 8u);
    EXPECT_EQ(Tools::CenterText("", 4), "    ");
    EXPECT_EQ(Tools::CenterText("abcdefgh", 5), "abcdefgh");
    EXPECT_EQ(Tools::CenterText("ab", -1), "ab");
}

// Stands in for a window: the sizes are fixed at construction and Move only stores the position
// for the test to compare.
struct FakeForm : IFormGeometry {
    double width, height, screenWidth, screenHeight;
    long left = -1, top = -1;
    FakeForm(double w, double h, double sw, double sh)
        : width(w), height(h), screenWidth(sw), screenHeight(sh) {}
    double Width() const override { return width; }
    double Height() const override { return height; }
    double ScreenWidth() const override { return screenWidth; }
    double ScreenHeight() const override { return screenHeight; }
    void Move(long l, long t) override { left = l, top = t; }
};

TEST(ToolsTest, CenterFormRoundsTheFreeSpaceThenHalvesIt) {
    FakeForm form(300.5, 200, 1024, 768);  // free 723.5 -> 724 -> 362; 568 -> 284
    Tools::CenterForm(form);
    EXPECT_EQ(form.left, 362);
    EXPECT_EQ(form.top, 284);

    FakeForm wide(1101, 100, 1024, 768);  // free -77 -> -38 (towards zero)
    Tools::CenterForm(wide);
    EXPECT_EQ(wide.left, -38);
}

TEST(ToolsTest, GetOptionalIntegerTakesIntegersAndTheDefault) {
    EXPECT_EQ(Tools::GetOptionalInteger(Variant(int16_t{5}), 1), 5);
    EXPECT_EQ(Tools::GetOptionalInteger(Variant(uint8_t{200}), 1), 200);
    EXPECT_EQ(Tools::GetOptionalInteger(Variant(int32_t{-70000}), 1), -70000);
    EXPECT_EQ(Tools::GetOptionalInteger(std::nullopt, 1), 1);
}

TEST(ToolsTest, GetOptionalIntegerRefusesOtherKinds) {
    // A whole 5.0, the text "5" and a Boolean are refused too, since the type is checked and
    // nothing is converted.
    for (const Variant& v : {Variant(5.0), Variant("5"), Variant(), Variant::Null(), Variant(true)}) {
        try {
            Tools::GetOptionalInteger(v, 1);
            ADD_FAILURE();
        } catch (const classlib::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "The Optional value must be an integer type.");
            EXPECT_EQ(e.ParamName(), "");
        }
    }
}

TEST(ToolsTest, EnsureFolderExists) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("qv_tools_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // checks.
    std::ofstream(root / "file.txt") << "x";

    EXPECT_TRUE(Tools::EnsureFolderExists(""));
    EXPECT_FALSE(Tools::EnsureFolderExists((root / "file.txt").string()));
    EXPECT_TRUE(fs::is_regular_file(root / "file.txt"));

    EXPECT_TRUE(Tools::EnsureFolderExists((root / "new").string()));
    EXPECT_TRUE(fs::is_directory(root / "new"));
    EXPECT_TRUE(Tools::EnsureFolderExists((root / "new").string())) << "an existing folder";
    EXPECT_TRUE(Tools::EnsureFolderExists(root.string() + "\\a\\b")) << "stored backslashes";
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    // A file cannot be a parent folder, so creating the path fails.
    EXPECT_FALSE(Tools::EnsureFolderExists((root / "file.txt" / "sub").string()));
    fs::remove_all(root);
}

TEST(ToolsTest, ToLong) {
    struct Case {
        Variant value;
        int32_t expected;
    };
    // Ties go to the even neighbour, 2.5 to 2 and 3.5 to 4, and true counts as -1.
    for (const Case& c :
         {Case{2.5, 2}, Case{3.5, 4}, Case{"1,234", 1234}, Case{"12.5", 12}, Case{"14 days", 14},
          Case{"abc", 0}, Case{Variant(), 0}, Case{Variant::Null(), 0}, Case{true, -1}}) {
        EXPECT_EQ(Tools::ToLong(c.value), c.expected);
    }
    EXPECT_THROW(Tools::ToLong(3e10), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
