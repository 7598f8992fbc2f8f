#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <memory>
#include <string>

namespace formpad::printers {

// Whether the headers the program is built with are CUPS 2.5's or later,
// which want the new names of the calls they renamed.
inline constexpr bool kCups25Names = CUPS_VERSION_MAJOR > 2 ||
                                     (CUPS_VERSION_MAJOR == 2 && CUPS_VERSION_MINOR >= 5);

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
  decltype(&::cupsCancelJob2) cupsCancelJob2 = nullptr;
  decltype(&::cupsDoAuthentication) cupsDoAuthentication = nullptr;
  decltype(&::cupsEncodeOptions2) cupsEncodeOptions2 = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsFreeOptions) cupsFreeOptions = nullptr;
  decltype(&::cupsGetDefault2) cupsGetDefault2 = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2 = nullptr;
  decltype(&::httpAssembleURI) httpAssembleURI = nullptr;
  decltype(&::httpClearFields) httpClearFields = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpFlush) httpFlush = nullptr;
  decltype(&::httpGetAuthString) httpGetAuthString = nullptr;
  decltype(&::httpGetFd) httpGetFd = nullptr;
  decltype(&::httpGetField) httpGetField = nullptr;
  decltype(&::httpGetState) httpGetState = nullptr;
  decltype(&::httpRead2) httpRead2 = nullptr;
  decltype(&::httpIsEncrypted) httpIsEncrypted = nullptr;
  decltype(&::httpReconnect2) httpReconnect2 = nullptr;
  decltype(&::httpSetAuthString) httpSetAuthString = nullptr;
  decltype(&::httpSetField) httpSetField = nullptr;
  decltype(&::httpSetLength) httpSetLength = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::httpShutdown) httpShutdown = nullptr;
  decltype(&::httpUpdate) httpUpdate = nullptr;
  decltype(&::httpWait) httpWait = nullptr;
  decltype(&::httpWrite2) httpWrite2 = nullptr;
  decltype(&::ippAddBoolean) ippAddBoolean = nullptr;
  decltype(&::ippAddInteger) ippAddInteger = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippAddStrings) ippAddStrings = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippErrorString) ippErrorString = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippGetBoolean) ippGetBoolean = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetInteger) ippGetInteger = nullptr;
  decltype(&::ippGetName) ippGetName = nullptr;
  decltype(&::ippGetStatusCode) ippGetStatusCode = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippNew) ippNew = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippReadIO) ippReadIO = nullptr;
  decltype(&::ippSetState) ippSetState = nullptr;
  decltype(&::ippWrite) ippWrite = nullptr;
  decltype(&::pwgMediaForLegacy) pwgMediaForLegacy = nullptr;
  decltype(&::pwgMediaForPPD) pwgMediaForPPD = nullptr;
  decltype(&::pwgMediaForPWG) pwgMediaForPWG = nullptr;

  // The calls CUPS 2.5 renamed, deprecating the old names, by the signature
  // both names share: each holds the function of its 2.5 name, or on older
  // headers the one of its old name (kCups25Names).
  ipp_status_t (*cupsGetError)() = nullptr;                    // cupsLastError
  const char* (*cupsGetErrorString)() = nullptr;               // cupsLastErrorString
  http_encryption_t (*cupsGetEncryption)() = nullptr;          // cupsEncryption
  const char* (*httpStatusString)(http_status_t) = nullptr;    // httpStatus
  int (*httpGetError)(http_t*) = nullptr;                      // httpError
  const char* (*cupsGetServer)() = nullptr;                    // cupsServer
  const char* (*cupsGetUser)() = nullptr;                      // cupsUser
  ipp_attribute_t* (*ippGetFirstAttribute)(ipp_t*) = nullptr;  // ippFirstAttribute
  std::size_t (*ippGetLength)(ipp_t*) = nullptr;               // ippLength
  ipp_attribute_t* (*ippGetNextAttribute)(ipp_t*) = nullptr;   // ippNextAttribute
  int (*ippGetPort)() = nullptr;                               // ippPort
  // A POST request line and header to the resource: httpWriteRequest from
  // 2.5, httpPost before it. Whether it went out.
  bool Post(http_t* http, const char* resource) const;
  // The connection taken to TLS where it stands, as a scheduler that answers
  // "426 Upgrade Required" wants: httpSetEncryption from 2.5, httpEncryption
  // before it. Whether it is encrypted now.
  bool RequireEncryption(http_t* http) const;

 private:
  explicit CupsLibrary(void* handle) : handle_(handle) {}
  // The name of the first function the library lacks, or nullptr.
  const char* ResolveAll();

  int (*httpPost_)(http_t*, const char*) = nullptr;                        // before 2.5
  bool (*httpWriteRequest_)(http_t*, const char*, const char*) = nullptr;  // from 2.5
  int (*httpEncryption_)(http_t*, http_encryption_t) = nullptr;            // before 2.5
  bool (*httpSetEncryption_)(http_t*, http_encryption_t) = nullptr;        // from 2.5

  void* handle_;
};

}  // namespace formpad::printers
