#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>

namespace formpad::printers {

// The library libcups2 installs, by the name the dynamic loader finds it under.
inline constexpr const char* kCupsLibraryName = "libcups.so.2";

// libcups, loaded by the queue at its first use instead of linked into the
// program: it brings most of the program's shared libraries with it (TLS,
// Kerberos, D-Bus, DNS-SD ...), and a run that prints to no queue would pay
// for mapping them at every start. The members are the functions CupsQueue
// calls, each taken from the library by its name, with libcups's own types.
// The library stays loaded for as long as this handle lives.
class CupsLibrary {
 public:
  // The library, or nullptr with the reason in failure: "libcups2 is not
  // installed" when there is no such library, as on a machine without CUPS.
  static std::unique_ptr<CupsLibrary> Load(const std::string& fileName, std::string& failure);

  ~CupsLibrary();
  CupsLibrary(const CupsLibrary&) = delete;
  CupsLibrary& operator=(const CupsLibrary&) = delete;
  CupsLibrary(CupsLibrary&&) = delete;
  CupsLibrary& operator=(CupsLibrary&&) = delete;

  decltype(&::cupsAddOption) cupsAddOption = nullptr;
  decltype(&::cupsDoIORequest) cupsDoIORequest = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::cupsEncodeOptions2) cupsEncodeOptions2 = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsFreeOptions) cupsFreeOptions = nullptr;
  decltype(&::cupsGetDefault2) cupsGetDefault2 = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2 = nullptr;
  decltype(&::cupsUser) cupsUser = nullptr;
  decltype(&::httpAssembleURI) httpAssembleURI = nullptr;
  decltype(&::httpClearFields) httpClearFields = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpFlush) httpFlush = nullptr;
  decltype(&::httpGetField) httpGetField = nullptr;
  decltype(&::httpPost) httpPost = nullptr;
  decltype(&::httpReconnect2) httpReconnect2 = nullptr;
  decltype(&::httpSetField) httpSetField = nullptr;
  decltype(&::httpSetLength) httpSetLength = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::httpUpdate) httpUpdate = nullptr;
  decltype(&::ippAddBoolean) ippAddBoolean = nullptr;
  decltype(&::ippAddInteger) ippAddInteger = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippAddStrings) ippAddStrings = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippFirstAttribute) ippFirstAttribute = nullptr;
  decltype(&::ippGetBoolean) ippGetBoolean = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetInteger) ippGetInteger = nullptr;
  decltype(&::ippGetName) ippGetName = nullptr;
  decltype(&::ippGetStatusCode) ippGetStatusCode = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippLength) ippLength = nullptr;
  decltype(&::ippNew) ippNew = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippNextAttribute) ippNextAttribute = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::ippRead) ippRead = nullptr;
  decltype(&::ippWrite) ippWrite = nullptr;
  decltype(&::pwgMediaForLegacy) pwgMediaForLegacy = nullptr;
  decltype(&::pwgMediaForPPD) pwgMediaForPPD = nullptr;
  decltype(&::pwgMediaForPWG) pwgMediaForPWG = nullptr;

 private:
  explicit CupsLibrary(void* handle) : handle_(handle) {}
  // The name of the first function the library lacks, or nullptr.
  const char* ResolveAll();

  void* handle_;
};

}  // namespace formpad::printers
