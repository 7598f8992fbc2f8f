/*
 * Opens the CUPS client library at run time and fills an object's function pointers from it, so
 * that callers reach CUPS through that object. Load opens the file, hands the handle to a new
 * object and has ResolveAll look the symbols up by name; the caller gets the object only when none
 * was missing, else nullptr and a reason. Post and RequireEncryption give one bool answer over
 * calls whose form depends on the CUPS headers built with.
 */
#include "printers/cups_library.h"

#include <dlfcn.h>

#include <bit>
#include <string_view>

namespace formpad::printers {
namespace {

// What the dynamic loader says of a library that is nowhere on its path; any
// other failure (a library of its own missing, a damaged file) it names apart.
constexpr std::string_view kNotFound = ": cannot open shared object file";

// The pointer type is deduced from the member passed in, and dlsym knows nothing of signatures, so
// a name paired with the wrong member would still compile. A symbol not found leaves the member
// null.
template <typename Function>
bool Resolve(void* handle, const char* symbol, Function& function) {
  function = std::bit_cast<Function>(dlsym(handle, symbol));
  return function != nullptr;
}

}  // namespace

// RTLD_NOW, so that a library that lacks something fails here, at the port's
// check, and never in the middle of a job.
std::unique_ptr<CupsLibrary> CupsLibrary::Load(const std::string& fileName, std::string& failure) {
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message once read, so it is called a single time and the result kept.
    const char* error = dlerror();
    const std::string_view said = error != nullptr ? error : "";
    // The loader's message begins with the file it could not open. "libcups.so.2: cannot open
    // shared object file" matches when that was the name asked for; the same words after a
    // dependency's name do not, and go to the other branch with the loader's text. The first test
    // also keeps substr within range.
    if (said.starts_with(fileName) && said.substr(fileName.size()).starts_with(kNotFound)) {
      failure = "libcups2 is not installed";
    } else {
      failure = "libcups2 cannot be loaded: " + std::string(said);
    }
    return nullptr;
  }
  // From here the object owns the handle, so the early return below closes the library too.
  std::unique_ptr<CupsLibrary> library(new CupsLibrary(handle));
  if (const char* missing = library->ResolveAll()) {
    failure = "libcups2 is not usable: " + fileName + " has no " + missing;
    return nullptr;
  }
  return library;
}

CupsLibrary::~CupsLibrary() {
  dlclose(handle_);
}

const char* CupsLibrary::ResolveAll() {
  const char* missing = nullptr;
  // After the first miss the remaining lookups are skipped, so the name reported is the first in
  // the order of the calls below.
  const auto resolve = [this, &missing](const char* symbol, auto& function) {
    if (missing == nullptr && !Resolve(handle_, symbol, function)) missing = symbol;
  };
  resolve("cupsAddOption", cupsAddOption);
  resolve("cupsCancelJob2", cupsCancelJob2);
  resolve("cupsDoAuthentication", cupsDoAuthentication);
  resolve("cupsEncodeOptions2", cupsEncodeOptions2);
  resolve("cupsFreeDests", cupsFreeDests);
  resolve("cupsFreeOptions", cupsFreeOptions);
  resolve("cupsGetDefault2", cupsGetDefault2);
  resolve("cupsGetNamedDest", cupsGetNamedDest);
  resolve("cupsSetPasswordCB2", cupsSetPasswordCB2);
  resolve("httpAssembleURI", httpAssembleURI);
  resolve("httpClearFields", httpClearFields);
  resolve("httpClose", httpClose);
  resolve("httpConnect2", httpConnect2);
  resolve("httpFlush", httpFlush);
  resolve("httpGetAuthString", httpGetAuthString);
  resolve("httpGetFd", httpGetFd);
  resolve("httpGetField", httpGetField);
  resolve("httpGetState", httpGetState);
  resolve("httpRead2", httpRead2);
  resolve("httpIsEncrypted", httpIsEncrypted);
  resolve("httpReconnect2", httpReconnect2);
  resolve("httpSetAuthString", httpSetAuthString);
  resolve("httpSetField", httpSetField);
  resolve("httpSetLength", httpSetLength);
  resolve("httpSetTimeout", httpSetTimeout);
  resolve("httpShutdown", httpShutdown);
  resolve("httpUpdate", httpUpdate);
  resolve("httpWait", httpWait);
  resolve("httpWrite2", httpWrite2);
  resolve("ippAddBoolean", ippAddBoolean);
  resolve("ippAddInteger", ippAddInteger);
  resolve("ippAddString", ippAddString);
  resolve("ippAddStrings", ippAddStrings);
  resolve("ippDelete", ippDelete);
  resolve("ippErrorString", ippErrorString);
  resolve("ippFindAttribute", ippFindAttribute);
  resolve("ippGetBoolean", ippGetBoolean);
  resolve("ippGetCount", ippGetCount);
  resolve("ippGetInteger", ippGetInteger);
  resolve("ippGetName", ippGetName);
  resolve("ippGetStatusCode", ippGetStatusCode);
  resolve("ippGetString", ippGetString);
  resolve("ippNew", ippNew);
  resolve("ippNewRequest", ippNewRequest);
  resolve("ippReadIO", ippReadIO);
  resolve("ippSetState", ippSetState);
  resolve("ippWrite", ippWrite);
  resolve("pwgMediaForLegacy", pwgMediaForLegacy);
  resolve("pwgMediaForPPD", pwgMediaForPPD);
  resolve("pwgMediaForPWG", pwgMediaForPWG);
  // The choice follows the headers, not the library found: built with headers before 2.5,
  // cupsGetError is filled from "cupsLastError", and a library without that name fails the load.
  const auto renamed = [&resolve](const char* name25, const char* before, auto& function) {
    resolve(kCups25Names ? name25 : before, function);
  };
  renamed("cupsGetError", "cupsLastError", cupsGetError);
  renamed("cupsGetErrorString", "cupsLastErrorString", cupsGetErrorString);
  renamed("cupsGetEncryption", "cupsEncryption", cupsGetEncryption);
  renamed("httpStatusString", "httpStatus", httpStatusString);
  renamed("httpGetError", "httpError", httpGetError);
  renamed("cupsGetServer", "cupsServer", cupsGetServer);
  renamed("cupsGetUser", "cupsUser", cupsGetUser);
  renamed("ippGetFirstAttribute", "ippFirstAttribute", ippGetFirstAttribute);
  renamed("ippGetLength", "ippLength", ippGetLength);
  renamed("ippGetNextAttribute", "ippNextAttribute", ippGetNextAttribute);
  renamed("ippGetPort", "ippPort", ippGetPort);
  // The pair not looked up stays null, so Post and RequireEncryption must branch on this same
  // constant.
  if constexpr (kCups25Names) {
    resolve("httpWriteRequest", httpWriteRequest_);
    resolve("httpSetEncryption", httpSetEncryption_);
  } else {
    resolve("httpPost", httpPost_);
    resolve("httpEncryption", httpEncryption_);
  }
  return missing;
}

// httpPost answers 0 for success, hence the comparison; httpWriteRequest takes the method as an
// argument and answers true.
bool CupsLibrary::Post(http_t* http, const char* resource) const {
  if constexpr (kCups25Names) return httpWriteRequest_(http, "POST", resource);
  return httpPost_(http, resource) == 0;
}

bool CupsLibrary::RequireEncryption(http_t* http) const {
  if constexpr (kCups25Names) return httpSetEncryption_(http, HTTP_ENCRYPTION_REQUIRED);
  return httpEncryption_(http, HTTP_ENCRYPTION_REQUIRED) == 0;
}

}  // namespace formpad::printers
