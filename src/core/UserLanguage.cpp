/*
 * Reads window captions from a database and puts them on Qt objects found by name. The constructor
 * first settles the language, since both caption queries filter by it, then copies the rows of
 * both windows and closes the database; the load methods work from these copies. A failure while
 * finding the language falls back to the empty name, but one in the caption database goes to the
 * caller. Rows are applied one by one, so captions set before a failing row remain.
 */
#include "core/UserLanguage.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QWidget>
#include <memory>

#include "core/InstallInformation.h"
#include "core/MyStatic.h"
#include "core/QtText.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::RuntimeError;
using classlib::Strings;
using classlib::Variant;

namespace {

// A folder bearing the database's name counts as missing, and an empty folder path means the
// current directory.
std::optional<std::filesystem::path> FindDatabase(const std::filesystem::path& folder, const char* name) {
    auto found = classlib::Paths::FindExisting(folder.empty() ? "." : folder, name);
    if (found && !std::filesystem::is_regular_file(*found)) return std::nullopt;
    return found;
}

std::string ChosenLanguage(const std::filesystem::path& folder) {
    try {
        const auto file = FindDatabase(folder, "QV3.MDB");
        if (!file) return {};
        auto db = dao::Database::Open(file->string(), true);
        std::unique_ptr<dao::Recordset> rs;
        try {
            rs = db->OpenRecordset(
                "SELECT UserSettingsT.Value FROM UserSettingsT WHERE UserSettingsT.Setting = ?",
                dao::RecordsetType::Snapshot, {Variant("Language")});
        } catch (const classlib::Exception&) {
            return {};
        }
        if (rs->Eof()) return {};
        return classlib::CStr(rs->Field("Value"));
    } catch (const classlib::Exception&) {
        return {};
    }
}

// The language and window go in as parameters: they come from a database.
UserLanguage::CaptionList ReadCaptions(dao::Database& db, const std::string& language, const char* window) {
    auto rs = db.OpenRecordset(
        "SELECT * FROM Language WHERE (Language.LanguageName = ? AND Language.ObjectType = ? "
        "AND Language.ObjectName = ?)",
        dao::RecordsetType::Snapshot, {Variant(language), Variant("Communications"), Variant(window)});
    UserLanguage::CaptionList list;
    // The values stay Variants, so a Null text does no harm here and raises only when it is
    // applied.
    for (; !rs->Eof(); rs->MoveNext()) list.push_back({rs->Field("ItemName"), rs->Field("DesiredText")});
    return list;
}

// Controls are named as the windows name them; the lookup ignores case, as the form's control collection did.
RuntimeError NoCaption() {
    return RuntimeError(438, "Object doesn't support this property or method");
}

// The exact spelling is tried first, so it wins when two names differ only in case; otherwise the
// first match in child order is taken.
QObject& FindControl(QWidget& form, const std::string& name) {
    const QString wanted = ToQString(name);
    if (auto* exact = form.findChild<QObject*>(wanted)) return *exact;
    for (auto* child : form.findChildren<QObject*>())
        if (child->objectName().compare(wanted, Qt::CaseInsensitive) == 0) return *child;
    throw RuntimeError(730, "Control '" + name + "' not found");
}

void SetCaption(QObject& control, const QString& text) {
    // qobject_cast gives null for another class, so the chain ends at the first kind that fits,
    // and at error 438 when none does.
    if (auto* button = qobject_cast<QAbstractButton*>(&control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(&control))
        label->setText(text);
    else if (auto* frame = qobject_cast<QGroupBox*>(&control))
        frame->setTitle(text);
    else if (auto* menu = qobject_cast<QMenu*>(&control))
        menu->setTitle(text);
    else if (auto* action = qobject_cast<QAction*>(&control))
        action->setText(text);
    else
        throw NoCaption();
}

// Null is refused before the control is changed, so it cannot blank a caption.
QString CaptionText(const Variant& text) {
    if (text.IsNull()) throw RuntimeError(94);
    return ToQString(classlib::CStr(text));
}

void SetGridHeading(QWidget& form, int column, const QString& text) {
    auto* grid = qobject_cast<QTableView*>(&FindControl(form, "DataGrid1"));
    if (!grid) throw NoCaption();
    QAbstractItemModel* model = grid->model();
    // setHeaderData returns false when the model refuses the text; that counts like a missing
    // column and raises the same error.
    if (!model || column >= model->columnCount() ||
        !model->setHeaderData(column, Qt::Horizontal, text, Qt::EditRole))
        throw RuntimeError(9);
}

}  // namespace

UserLanguage& UserLanguage::Instance() {
    static std::unique_ptr<UserLanguage> instance;
    // Filled only once the constructor has returned, so an exception leaves it empty and the next
    // call starts over. After a success the folder is not looked at again, so the installation
    // information must be loaded before the first call.
    if (!instance) {
        const auto folder = classlib::Paths::FromStored(MyStatic::InstallInformation().ProgramDirectory());
        instance = std::make_unique<UserLanguage>(folder);
    }
    return *instance;
}

UserLanguage::UserLanguage(const std::filesystem::path& programDirectory) {
    language_ = ChosenLanguage(programDirectory);
    const auto file = FindDatabase(programDirectory, "Language.mdb");
    // Both lists stay absent, which the load methods take as nothing to do; a database without
    // matching rows gives empty lists instead.
    if (!file) return;
    auto db = dao::Database::Open(file->string(), true);
    mainForm_ = ReadCaptions(*db, language_, "MainForm");
    termPoll_ = ReadCaptions(*db, language_, "TermPoll");
    db->Close();
}

void UserLanguage::LoadMainForm(QWidget& form) const {
    if (!mainForm_) return;
    for (const auto& caption : *mainForm_) {
        const std::string item = classlib::CStr(caption.item);
        if (item == "Title") continue;
        SetCaption(FindControl(form, item), CaptionText(caption.text));
    }
}

void UserLanguage::LoadTermPoll(QWidget& form) const {
    if (!termPoll_) return;
    for (const auto& caption : *termPoll_) {
        const std::string item = classlib::CStr(caption.item);
        const std::string key = Strings::LCase(item);
        // "GridColumn2" is eleven characters long and its last digit gives column 2; "GridColumn6"
        // fails the range and is looked up as a control.
        if (key.size() == 11 && key.starts_with("gridcolumn") && key[10] >= '0' && key[10] <= '5')
            SetGridHeading(form, key[10] - '0', CaptionText(caption.text));
        else if (key == "title")
            form.setWindowTitle(CaptionText(caption.text));
        else
            SetCaption(FindControl(form, item), CaptionText(caption.text));
    }
}

}  // namespace qv
