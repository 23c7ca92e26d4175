/*
 * Holds no path of its own: each method asks the owner of the value when called, so a change of
 * company, company list or installation shows at the next call.
 */
#include "core/MyPaths.h"

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MyStatic.h"
#include "platform/classlib/Exception.h"

namespace qv {

std::string MyPaths::QuorivelDatabase() const {
    const auto company = Globals::CurrentCompany;
    if (!company) throw classlib::RuntimeError(91);
    return company->QuorivelDatabaseFilename();
}

std::string MyPaths::CompanyDatabase() const {
    return CompanyFactory::Instance().DatabaseName();
}

std::string MyPaths::DataDirectory() const {
    return MyStatic::GetWorkingDirectory();
}

}  // namespace qv
