/*
 * Holds the users of a clock as enrollments, one per badge, each with its templates by finger
 * index. Index -1 stands for the card, whose number is the template text. FromTemplateRows builds
 * the list from stored rows by looking up each badge and either extending its enrollment or adding
 * a new one.
 */
#include "fingerprint/Kx7Enrollment.h"

#include <algorithm>

#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Recordset.h"

namespace qv {

using classlib::Variant;

int32_t Kx7Enrollment::CardOf(const std::string& text) { return Globals::ToLongOrZero(Variant(text), false); }

void Kx7Enrollment::Init(int32_t badge, int32_t privilege, const std::string& password, int32_t fingerIndex,
                         const std::string& text) {
    badgeId_ = badge;
    privilege_ = privilege;
    pass_ = password;
    // A card number of 0 means no card and leaves proximityId_ untouched.
    if (fingerIndex == -1 && CardOf(text) != 0) proximityId_ = CardOf(text);
    templates_.clear();
    AddTemplate(text, fingerIndex);
}

void Kx7Enrollment::AddTemplate(const std::string& text, int32_t fingerIndex) {
    if (fingerIndex == -1 && text == "0") return;
    // Removing first keeps each finger index unique; a template added again moves to the end. The
    // return above comes earlier, so a card text of "0" does not remove an existing card entry.
    RemoveTemplate(fingerIndex);
    templates_.emplace_back(fingerIndex, text);
}

void Kx7Enrollment::RemoveTemplate(int32_t fingerIndex) {
    std::erase_if(templates_, [&](const Kx7Template& t) { return t.FingerIndex() == fingerIndex; });
}

bool Kx7Enrollment::HasTemplate(int32_t fingerIndex) const {
    return std::any_of(templates_.begin(), templates_.end(),
                       [&](const Kx7Template& t) { return t.FingerIndex() == fingerIndex; });
}

// The pointer leads into the list itself, so use it before the next Add or Remove, which may move
// the entries.
Kx7Enrollment* Kx7EnrollmentList::Find(int32_t badge) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const Kx7Enrollment& e) { return e.BadgeId() == badge; });
    return it == items_.end() ? nullptr : &*it;
}

Kx7Enrollment& Kx7EnrollmentList::Add(Kx7Enrollment enrollment) {
    items_.push_back(std::move(enrollment));
    return items_.back();
}

void Kx7EnrollmentList::Remove(int32_t badge) {
    std::erase_if(items_, [&](const Kx7Enrollment& e) { return e.BadgeId() == badge; });
}

namespace {
std::string TextOf(const Variant& value) { return value.IsNull() ? std::string() : classlib::CStr(value); }
int32_t NumberOf(const Variant& value) {
    // A Null number stops the import with error 94, whereas TextOf turns Null into empty text.
    if (value.IsNull()) throw classlib::RuntimeError(94);
    return classlib::CLng(value);
}
}  // namespace

// Rows of one badge need not be adjacent. The first one sets the privilege, and each later one
// overwrites the password.
Kx7EnrollmentList Kx7EnrollmentList::FromTemplateRows(dao::Recordset& rows) {
    Kx7EnrollmentList list;
    for (; !rows.Eof(); rows.MoveNext()) {
        const int32_t badge = NumberOf(rows.Field("BadgeID"));
        const int32_t index = NumberOf(rows.Field("FingerIndex"));
        const Variant text = rows.Field("Template");
        if (Kx7Enrollment* found = list.Find(badge)) {
            found->SetPass(TextOf(rows.Field("Pass")));
            // A later card row sets only the proximity id and adds no template. With rows 25/0 and
            // then 25/-1/4711 the enrollment has one template and card 4711.
            if (index == -1) {
                if (Kx7Enrollment::CardOf(TextOf(text)) != 0) found->SetProximityID(Kx7Enrollment::CardOf(TextOf(text)));
            } else {
                if (text.IsNull()) throw classlib::RuntimeError(94);
                found->AddTemplate(TextOf(text), index);
            }
            continue;
        }
        // Null text is an error for a finger but is let through for a card row.
        if (index != -1 && text.IsNull()) throw classlib::RuntimeError(94);
        Kx7Enrollment enrollment;
        enrollment.Init(badge, NumberOf(rows.Field("Privilege")), TextOf(rows.Field("Pass")), index, TextOf(text));
        list.Add(std::move(enrollment));
    }
    return list;
}

}  // namespace qv
