/*
 * Runs the language reader against real databases made in a temporary folder and a small Qt
 * window. A test chooses a language, adds caption rows, then builds a UserLanguage, which reads
 * everything in its constructor, so rows added later need a new object. The form's own texts show
 * which captions were left alone. The cases cover row selection, matching of names, missing data
 * and the errors that reach the caller.
 */
#include "core/UserLanguage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include "platform/classlib/Exception.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::Variant;
using test::WorkingFolder;

// A window with a button, a label, a menu item and a six-column grid.
struct TestForm : QWidget {
    // Each control gets the form as parent, which lets findChild reach it and destroys it with the
    // form.
    TestForm() {
        setWindowTitle("Built-in title");
        auto* button = new QPushButton("&Poll", this);
        button->setObjectName("PollButton");
        auto* label = new QLabel("Status", this);
        label->setObjectName("StatusWindow");
        auto* action = new QAction("&File", this);
        action->setObjectName("MenuFile");
        auto* grid = new QTableView(this);
        grid->setObjectName("DataGrid1");
        // Six columns match the headings GridColumn0 to GridColumn5; without a model no heading
        // could be set.
        grid->setModel(new QStandardItemModel(0, 6, grid));
        // A plain widget can be found by name but has no text to set, which leads to error 438.
        auto* edit = new QWidget(this);
        edit->setObjectName("NoCaption");
    }
    QString Text(const char* name) const {
        if (auto* button = findChild<QPushButton*>(name)) return button->text();
        if (auto* label = findChild<QLabel*>(name)) return label->text();
        return findChild<QAction*>(name)->text();
    }
    QString Heading(int column) const {
        return findChild<QTableView*>("DataGrid1")->model()->headerData(column, Qt::Horizontal).toString();
    }
};

class UserLanguageTest : public ::testing::Test {
  protected:
    void ChooseLanguage(const std::string& language) {
        const auto db = folder.MakeSettingsDatabase();
        // A second setting beside the language shows that the query selects by setting name.
        WorkingFolder::Insert(db, "UserSettingsT", {{"Setting", "Theme"}, {"Value", "Dark"}});
        WorkingFolder::Insert(db, "UserSettingsT", {{"Setting", "Language"}, {"Value", language}});
    }
    void AddCaption(const std::string& language, const std::string& type, const std::string& window,
                    const std::string& item, const Variant& text) {
        // The first caption makes the database, so a test that adds none has no language database.
        if (!std::filesystem::exists(folder.File("Language.mdb"))) folder.MakeLanguageDatabase();
        WorkingFolder::Insert(folder.File("Language.mdb"), "Language",
                              {{"LanguageName", language},
                               {"ObjectType", type},
                               {"ObjectName", window},
                               {"ItemName", item},
                               {"DesiredText", text}});
    }
    // gtest builds a new fixture for each test, so no test sees another's databases.
    WorkingFolder folder;
};

TEST_F(UserLanguageTest, TermPollTakesTitleGridHeadingsAndControlsOfTheChosenLanguageOnly) {
    ChooseLanguage("Deutsch");
    AddCaption("Deutsch", "Communications", "TermPoll", "Title", "Abfrageliste");
    AddCaption("Deutsch", "Communications", "TermPoll", "GridColumn2", "Telefon");
    // Differs in case from PollButton, so it is found by the second search, which ignores case.
    AddCaption("Deutsch", "Communications", "TermPoll", "pollbutton", "&Abfragen");
    AddCaption("Deutsch", "Communications", "TermPoll", "StatusWindow", "Zuerst");
    AddCaption("Deutsch", "Communications", "TermPoll", "StatusWindow", "Bereit");
    // This row and the next two each miss one condition of the query: object type, language or
    // window. MenuFile therefore keeps its text.
    AddCaption("Deutsch", "Setup", "TermPoll", "MenuFile", "Anderes Produkt");
    AddCaption("Francais", "Communications", "TermPoll", "MenuFile", "&Fichier");
    AddCaption("Deutsch", "Communications", "MainForm", "MenuFile", "&Datei");

    const UserLanguage language(folder.Path());
    EXPECT_EQ(language.Language(), "Deutsch");
    TestForm form;
    language.LoadTermPoll(form);
    EXPECT_EQ(form.windowTitle(), "Abfrageliste");
    EXPECT_EQ(form.Heading(2), "Telefon");
    EXPECT_EQ(form.Text("PollButton"), "&Abfragen");
    EXPECT_EQ(form.Text("StatusWindow"), "Bereit");  // the later row wins
    EXPECT_EQ(form.Text("MenuFile"), "&File");
}

TEST_F(UserLanguageTest, MainFormSkipsTitleInExactlyThatCaseOnly) {
    ChooseLanguage("Deutsch");
    AddCaption("Deutsch", "Communications", "MainForm", "Title", "Neuer Titel");
    AddCaption("Deutsch", "Communications", "MainForm", "MenuFile", "&Datei");
    const UserLanguage language(folder.Path());
    TestForm form;
    language.LoadMainForm(form);
    EXPECT_EQ(form.windowTitle(), "Built-in title");
    EXPECT_EQ(form.Text("MenuFile"), "&Datei");

    // Any other spelling names a control, which this window does not have.
    AddCaption("Deutsch", "Communications", "MainForm", "title", "Neuer Titel");
    // The first object read its rows before this one was added, so a new object is built to see
    // it.
    EXPECT_THROW(UserLanguage(folder.Path()).LoadMainForm(form), classlib::RuntimeError);
}

TEST_F(UserLanguageTest, WithoutLanguageDatabaseWindowsKeepTheirTexts) {
    ChooseLanguage("Deutsch");
    const UserLanguage language(folder.Path());
    // Absent and not merely empty: without the database no query was made.
    EXPECT_FALSE(language.MainFormCaptions().has_value());
    TestForm form;
    language.LoadMainForm(form);
    language.LoadTermPoll(form);
    EXPECT_EQ(form.windowTitle(), "Built-in title");
    EXPECT_EQ(form.Text("PollButton"), "&Poll");
}

// The setting is missing in three ways here: no settings database, no row of that name, and a Null
// value.
TEST_F(UserLanguageTest, MissingOrNullLanguageSettingMeansTheEmptyLanguage) {
    AddCaption("", "Communications", "MainForm", "PollButton", "Empty language");
    EXPECT_EQ(UserLanguage(folder.Path()).Language(), "");  // no QV3.MDB

    const auto db = folder.MakeSettingsDatabase();
    WorkingFolder::Insert(db, "UserSettingsT", {{"Setting", "Other"}, {"Value", "y"}});
    EXPECT_EQ(UserLanguage(folder.Path()).Language(), "");  // no "Language" row
    WorkingFolder::Insert(db, "UserSettingsT", {{"Setting", "Language"}, {"Value", Variant::Null()}});
    const UserLanguage language(folder.Path());
    EXPECT_EQ(language.Language(), "");
    TestForm form;
    language.LoadMainForm(form);
    EXPECT_EQ(form.Text("PollButton"), "Empty language");
}

TEST_F(UserLanguageTest, RowsThatDoNotFitTheWindowReachTheCaller) {
    ChooseLanguage("Deutsch");
    struct Case {
        const char* item;
        Variant text;
        int number;
    };
    const Case cases[] = {
        {"Missing", Variant("x"), 730},    // no control of that name
        {"NoCaption", Variant("x"), 438},  // a control without a caption
        {"PollButton", Variant::Null(), 94},
    };
    for (const auto& c : cases) {
        // Each round needs a database of its own, because a row left from the round before would
        // raise its own error first.
        folder.MakeLanguageDatabase();
        AddCaption("Deutsch", "Communications", "TermPoll", c.item, c.text);
        TestForm form;
        try {
            UserLanguage(folder.Path()).LoadTermPoll(form);
            ADD_FAILURE() << c.item;
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.item;
        }
    }
}

TEST_F(UserLanguageTest, LanguageNameIsDataNotSql) {
    // Pasted into the SQL text, the quote and bracket would change the condition; passed as a
    // parameter, the whole string is compared with LanguageName and matches no row.
    ChooseLanguage("x\") OR (1=1");
    AddCaption("Deutsch", "Communications", "MainForm", "PollButton", "Abfragen");
    const UserLanguage language(folder.Path());
    // ASSERT ends the test here when the list is absent, because the next line dereferences the
    // optional.
    ASSERT_TRUE(language.MainFormCaptions().has_value());
    EXPECT_TRUE(language.MainFormCaptions()->empty());
}

}  // namespace
}  // namespace qv
