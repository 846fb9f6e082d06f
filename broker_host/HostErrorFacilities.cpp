/*
 * Supplies message texts for mail failures and puts two facilities into the runtime's error
 * registry. RegisterHostErrorFacilities hands over the static row table and raises one flag per
 * facility. At exit the two removal functions, run from their places among the program's statics,
 * read those flags and unregister only what was registered. The flags are plain bools without a
 * lock.
 */
#include "broker_host/HostErrorFacilities.h"

#include <iterator>

#include "kmrt/KMStaticGroup.h"

namespace broker_host {

namespace {

// The rows are not in ascending code order: 0x1002 is followed by 0x1032 to 0x104B, then 0x1006
// starts lower again, so a binary search by code would miss entries. Gaps such as 0x101B have no
// row, and 0x1038 and 0x1048 share one text. The text of 0x1022 takes two strings, the parameter
// first and the recipient second.
const KMErrorRow kMailLibRows[] = {
    {0x1001, "Unknown server response"},
    {0x1002, "Unknown network error"},
    {0x1032, "System status, or system help reply"},
    {0x1033, "Help message"},
    {0x1034, "Service ready"},
    {0x1035, "Service closing transmission channel"},
    {0x1036, "Authentication successful"},
    {0x1037, "Requested mail action okay, completed"},
    {0x1038, "User not local"},
    {0x1039, "Start mail input; end with <CRLF>.<CRLF>"},
    {0x103A, "Service not available"},
    {0x103B, "Requested mail action not taken: mailbox unavailable"},
    {0x103C, "Requested action aborted: error in processing"},
    {0x103D, "Requested action not taken: insufficient system storage"},
    {0x103E, "Syntax error, command unrecognized"},
    {0x103F, "Syntax error in parameters or arguments"},
    {0x1040, "Command not implemented"},
    {0x1041, "Bad sequence of commands"},
    {0x1042, "Command parameter not implemented"},
    {0x1043, "Authentication required"},
    {0x1044, "Authentication mechanism is too weak"},
    {0x1045, "Authentication failed"},
    {0x1046, "Encryption required for requested authentication mechanism"},
    {0x1047, "Requested action not taken: mailbox unavailable"},
    {0x1048, "User not local"},
    {0x1049, "Requested mail action aborted: exceeded storage allocation"},
    {0x104A, "Requested action not taken: mailbox name not allowed"},
    {0x104B, "Transaction failed"},
    {0x1006, "No message Author specified"},
    {0x1007, "No valid recipient specified"},
    {0x1008, "Invalid recipient(s) specified"},
    {0x100C, "MAPI not installed"},
    {0x100D, "MAPI.DLL cannot be loaded"},
    {0x100E, "MAPI.DLL corrupted"},
    {0x1016, "General MAPI failure"},
    {0x1017, "MAPI login failure"},
    {0x1018, "Disk full"},
    {0x1019, "Insufficient memory"},
    {0x101A, "Access denied"},
    {0x101C, "Too many sessions"},
    {0x101D, "Too many files were specified"},
    {0x101E, "Too many recipients were specified"},
    {0x101F, "A specified attachment was not found"},
    {0x1020, "Attachment open failure"},
    {0x1021, "Attachment write failure"},
    {0x1022, "Unknown recipient: Parameter '%s', recipient '%s'"},
    {0x1023, "Bad recipient type"},
    {0x1024, "No messages"},
    {0x1025, "Invalid message"},
    {0x1026, "The text in the message was too large. No message was sent."},
    {0x1027, "Invalid session"},
    {0x1028, "Type not supported"},
    {0x1029, "A recipient matched more than one of the recipient descriptor structures and MAPI_DIALOG was not set. No message was sent."},
    {0x102A, "Message in use"},
    {0x102B, "Network failure"},
    {0x102C, "Invalid edit fields"},
    {0x102D, "One or more recipients were invalid or did not resolve to any address."},
    {0x102E, "Not supported"},
    {0x102F, "The MAPI_FORCE_UNICODE flag is specified and Unicode is not supported"},
    {0x1030, "The specified attachment was too large. No message was sent."},
    {0x104C, "Invalid authentication token"},
    {0x104D, "Internet request is too big"},
    {0x104E, "Daily limit exceeded"},
    {0x104F, "User rate limit exceeded"},
    {0x1050, "Rate limit exceeded"},
    {0x1051, "Application access is not granted"},
    {0x1052, "User access is not granted"},
    {0x1053, "Application is disabled in domain"},
    {0x1054, "File is not downloadable"},
    {0x1055, "Cannot process the application request because the granted permissions are insufficient"},
    {0x1056, "Resource is not found"},
    {0x1057, "Error 401 Unauthorized"},
    {0x1058, "Error 403 Forbidden"},
};
// A row added or dropped by mistake stops the build here; a deliberate change also has to update
// the count in the header's comment.
static_assert(std::size(kMailLibRows) == 73);

// Each facility's removal has its place among the program's statics (11 before 9, so 9 goes
// first); it does nothing when the facility was not registered by this file.
bool g_mailLibRegistered = false;
bool g_scanerRegistered = false;

void RemoveMailLib() {
  if (!g_mailLibRegistered) return;
  // Cleared before the call, so a second run returns at the test above.
  g_mailLibRegistered = false;
  KMUnregisterErrorFacility(KMFacilityMailLib);
}
void RemoveScaner() {
  if (!g_scanerRegistered) return;
  g_scanerRegistered = false;
  KMUnregisterErrorFacility(KMFacilityScanner);
}
// Both places come after XCL0500, the registry's lock, so that lock still exists when these
// removals run. The labels must match XCL0F10 and XCL0F10B in HostStatics.h, or the link fails.
KM_STATIC_GROUP_EXIT(0F10, RemoveMailLib)
KM_STATIC_GROUP_EXIT(0F10B, RemoveScaner)

}  // namespace

// Points into static storage, so callers must not free it; no end row marks the last entry, so
// take the length from MailLibRowCount.
const KMErrorRow* MailLibRows() { return kMailLibRows; }
int32_t MailLibRowCount() { return static_cast<int32_t>(std::size(kMailLibRows)); }

void RegisterHostErrorFacilities() {
  KMRegisterErrorFacility(KMFacilityMailLib, kMailLibRows, MailLibRowCount(), "MailLib");
  // Without this flag RemoveMailLib would return early and leave the facility registered at exit.
  g_mailLibRegistered = true;
  // Only a name is registered here: the null row pointer goes with a count of 0.
  KMRegisterErrorFacility(KMFacilityScanner, nullptr, 0, "Scaner");
  g_scanerRegistered = true;
}

}  // namespace broker_host
