/*
 * Loads the event text database once and turns event message parts into text. The constructor
 * settles the path and loads the file; formatting then checks the language, maps catalog and
 * message number to a resource, fetches its text and expands the parameters. The pointer overload
 * of sprintf_event does the same work but translates EventMessageError_C into ResourceError, while
 * DecodeResNum gives just the numbers and needs no text.
 */
#include "event_message.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "event_catalogs.h"
#include "install-base.h"
#include "message_text.h"

namespace {

[[noreturn]] void fail(EventMessageError_C::Kind kind, int number) { throw EventMessageError_C{kind, number}; }

// A bare name lies in the data directory of the installation, the one where
// the notifier finds its data files.
std::string databasePath(const char* name) {
  if (std::strchr(name, '/') != nullptr) return name;
  DataFiles_C files(nullptr);
  return files.DataDir() + name;
}

bool allOf(const std::string& text, int (*is)(int), size_t least, size_t most) {
  if (text.size() < least || text.size() > most) return false;
  // The characters go in as unsigned char because the ctype functions are undefined for negative
  // values other than EOF.
  for (unsigned char c : text)
    if (is(c) == 0) return false;
  return true;
}

// A language the database can be asked for: two letters, and a country of
// two or three letters or digits.
bool isValidLanguage(const Language_C& language) {
  return allOf(language.LanguageText(), isalpha, 2, 2) && allOf(language.CountryText(), isalnum, 2, 3);
}

// A field may be filled to its last byte with no zero, so the length is bounded before the string
// is made.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

EventMessage_C::EventMessage_C(const char* name) {
  if (name == nullptr || *name == '\0') fail(EventMessageError_C::DATABASE, 0);
  path_ = databasePath(name);
  struct stat info;
  if (stat(path_.c_str(), &info) != 0) {
    const int error = errno;
    fail(error == ENOENT || error == ENOTDIR ? EventMessageError_C::NOT_FOUND : EventMessageError_C::LOAD, error);
  }
  // Cleared so that a failed load does not report an error number left over from earlier calls.
  errno = 0;
  if (!texts_.Load(path_.c_str())) fail(EventMessageError_C::LOAD, errno);
}

void EventMessage_C::sprintf_event(std::string& out, const _LMSG_* message, Language_C language) const {
  if (message == nullptr) fail(EventMessageError_C::RESOURCE, 0);
  if (!isValidLanguage(language)) fail(EventMessageError_C::LANGUAGE, ResourceError::BAD_CODE);
  const uint32_t number = message->messageNumber;
  uint32_t resource = 0;
  const std::string catalog = fieldText(message->catalog, sizeof message->catalog);
  // A name the table lacks yields catalog 0, which ResourceOfMessage refuses, so unknown catalogs
  // and message numbers out of range end in the same RESOURCE error.
  if (!journex::ResourceOfMessage(journex::CatalogNumber(catalog.c_str()), number, resource))
    fail(EventMessageError_C::RESOURCE, static_cast<int>(number));
  std::string text;
  try {
    text = texts_.GetResource(language, ResourceID_C(resource)).str();
  } catch (const ResourceError& error) {
    if (error.number == ResourceError::NO_TEXT) fail(EventMessageError_C::RESOURCE, static_cast<int>(number));
    fail(EventMessageError_C::DATABASE, error.number);
  }
  char expanded[kMaxTextBytes];
  size_t length = 0;
  ExpandMessageText(text.c_str(), expanded, sizeof expanded, &length,
                    MessageParameterTexts(message->parameters, sizeof message->parameters,
                                          message->parameterCount));
  // Assigned as the last step, so that the throws above leave out as it was.
  out.assign(expanded);
}

void EventMessage_C::sprintf_event(std::string& out, const _LMSG_* message, const Language_C* language) const {
  if (language == nullptr) throw ResourceError{ResourceError::BAD_CODE};
  try {
    sprintf_event(out, message, *language);
  } catch (const EventMessageError_C& error) {
    switch (error.kind) {
      case EventMessageError_C::RESOURCE:
        throw ResourceError{ResourceError::NO_TEXT};
      case EventMessageError_C::LANGUAGE:
        throw ResourceError{ResourceError::BAD_CODE};
      // NOT_FOUND, LOAD and DATABASE are not told apart here; all three become NO_LANGUAGE.
      default:
        throw ResourceError{ResourceError::NO_LANGUAGE};
    }
  }
}

void EventMessage_C::DecodeResNum(const _LMSG_* message, int& catalog, int& number) const {
  catalog = 0;
  number = 0;
  if (message == nullptr) return;
  catalog = static_cast<int>(journex::CatalogNumber(fieldText(message->catalog, sizeof message->catalog).c_str()));
  number = static_cast<int>(message->messageNumber);
}
