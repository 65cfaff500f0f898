// The mail's header fields and body in their RFC forms, read back with a
// decoder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail-text.h"
#include "mail_decode.h"
#include "smtp-email.h"

namespace {

using notifiertest::DecodedText;

// Splits at CR LF only, so a bare CR or LF stays inside a line, where expectWellFormed finds it. A
// text that ends in CR LF yields an empty last line.
std::vector<std::string> linesOf(const std::string& field) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    const size_t end = field.find("\r\n", at);
    lines.push_back(field.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    at = end + 2;
  }
}

// Every line short, plain ASCII, no bare CR or LF; a fold starts with a blank.
void expectWellFormed(const std::string& field) {
  // An empty line would end the mail's header, and the rest of the field would be read as body.
  EXPECT_EQ(field.find("\r\n\r\n"), std::string::npos);
  const std::vector<std::string> lines = linesOf(field);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_LE(l.size(), mailtext::kFoldBytes) << l;
    EXPECT_TRUE(std::none_of(l.begin(), l.end(), [](char c) { return c == '\r' || c == '\n' || (c & 0x80) != 0; }))
        << l;
    // For an empty line l[0] is the terminating '\0', so the check fails without reading past the
    // end. A field that ends in CR LF fails here too.
    if (i != 0) {
      EXPECT_EQ(l[0], ' ') << l;
    }
  }
}

// The value after "Name: " with the folds joined.
std::string unfolded(const std::string& field) {
  // The field must contain ": ". Only the CR LF pairs are erased, so the blank that starts a fold
  // stays as part of the text: "<a>,\r\n <b>" becomes "<a>, <b>".
  std::string value = field.substr(field.find(": ") + 2);
  for (size_t at; (at = value.find("\r\n")) != std::string::npos;) value.erase(at, 2);
  return value;
}

// Turns "=C3=BC" into the two bytes c3 bc and copies hard line ends as they are. An "=" with no
// hex digit after it makes stoi throw, which fails the test.
std::string quotedPrintableDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.compare(i + 1, 2, "\r\n") == 0) {
      // Two steps here and the loop's own ++i pass the three characters "=", CR and LF.
      i += 2;  // a soft line break
    } else {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// The literal is split after \xbc because a hex escape takes in every hex digit that follows, and
// the "be" of "ber" would count as such. The text holds a two-byte and a three-byte UTF-8
// character.
const std::string kGerman = "Benachrichtigung \xc3\xbc" "ber ein Speicherereignis (Warnung) \xe2\x82\xac";

TEST(MailText, FortyRecipientsFoldAtTheCommasUnderTheListsName) {
  std::vector<std::string> addresses;
  std::string list;
  for (int i = 0; i < 40; ++i) {
    addresses.push_back("operator-" + std::to_string(i) + "@storage.example.com");
    list += (i != 0 ? ", <" : "<") + addresses.back() + ">";
  }
  const std::string to = mailtext::ToField("Storage administrators", addresses);
  expectWellFormed(to);
  // With a two-digit number, the blank, the bracketed address and its comma take 35 bytes, so
  // forty of them cannot fit on a few short lines.
  EXPECT_GT(linesOf(to).size(), 10u);
  EXPECT_EQ(unfolded(to), "Storage administrators: " + list + ";");
  for (const std::string& line : linesOf(to)) {
    // A line ends with a whole address and its comma, or the group's end.
    const char last = line.back();
    EXPECT_TRUE(last == ',' || last == ';') << line;
  }

  // An empty name gives a bare list without the group's colon and semicolon. A name with a comma
  // or quotes has to be a quoted string, or the comma would read as a separator.
  struct Row {
    const char* display;
    std::vector<std::string> addresses;
    const char* field;
  } rows[] = {
      {"", {"a@x", "b@y"}, "To: <a@x>, <b@y>"},
      {"Admins", {"a@x"}, "To: Admins: <a@x>;"},
      {"Ops, \"night\"", {"a@x"}, "To: \"Ops, \\\"night\\\"\": <a@x>;"},
  };
  for (const Row& r : rows) EXPECT_EQ(mailtext::ToField(r.display, r.addresses), r.field) << r.display;
  // A name outside ASCII: encoded words, then the list.
  const std::string german = mailtext::ToField("Speicher\xc3\xa4mter", {"a@x"});
  expectWellFormed(german);
  // Unfolding comes first: DecodedText drops only blanks and tabs between encoded words, so a CR
  // LF left there would show up in the result.
  EXPECT_EQ(DecodedText(unfolded(german)), "Speicher\xc3\xa4mter: <a@x>;");
}

TEST(MailText, FromCarriesTheSendersAddress) {
  EXPECT_EQ(mailtext::FromField("Storage notification service", "root@example.com"),
            "From: Storage notification service <root@example.com>");
  EXPECT_EQ(mailtext::FromField("", "root"), "From: <root>");
  const std::string german = mailtext::FromField("Speicher-Benachrichtigungsdienst \xc3\xbc", "root@example.com");
  expectWellFormed(german);
  EXPECT_EQ(DecodedText(unfolded(german)), "Speicher-Benachrichtigungsdienst \xc3\xbc <root@example.com>");
}

TEST(MailText, SubjectsStayReadableInEveryForm) {
  // The 1200-byte word has no blank to fold at, so it is encoded although it is ASCII. In the last
  // row \xfc followed by "b" is not valid UTF-8, which selects ISO-8859-1.
  struct Row {
    const char* name;
    std::string subject;
    bool encoded;
    const char* charset;
  } rows[] = {
      {"short ASCII", "Storage event notification (warning)", false, "us-ascii"},
      {"long ASCII folds at blanks", std::string(30, 'a') + " " + std::string(40, 'b') + " " + std::string(50, 'c'),
       false, "us-ascii"},
      {"a word too long for a line", "x " + std::string(1200, 'w'), true, "us-ascii"},
      {"UTF-8", kGerman + " " + kGerman, true, "UTF-8"},
      {"other bytes", "Benachrichtigung \xfc" "ber", true, "ISO-8859-1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string field = mailtext::UnstructuredField("Subject", r.subject);
    expectWellFormed(field);
    EXPECT_EQ(field.find("=?") != std::string::npos, r.encoded);
    // DecodedText copies plain text unchanged and ignores the charset label, so one byte
    // comparison serves both encoded and unencoded rows.
    EXPECT_EQ(DecodedText(unfolded(field)), r.subject);
    EXPECT_STREQ(mailtext::Charset(r.subject), r.charset);
  }
  // Each encoded word holds whole characters: it decodes on its own.
  for (const std::string& word : mailtext::EncodedWords(std::string(40, 'x') + kGerman + kGerman)) {
    EXPECT_LE(word.size(), mailtext::kEncodedWordBytes);
    // A word cut inside a character, say after the c3 of c3 bc, would decode to invalid UTF-8 and
    // be classed as ISO-8859-1.
    EXPECT_STRNE(mailtext::Charset(DecodedText(word)), "ISO-8859-1") << word;
  }
}

TEST(MailText, TheBodyDeclaresItsCharacterSet) {
  struct Row {
    const char* name;
    std::string text;
    const char* charset;
    const char* encoding;
  } rows[] = {
      {"ASCII", "host\r\n01/06/2003 Array A0 has been deleted.", "us-ascii", "7bit"},
      {"UTF-8", "host\n" + kGerman + " =\tend \n", "UTF-8", "quoted-printable"},
      {"an overlong line", std::string(1200, 'z'), "us-ascii", "quoted-printable"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const mailtext::Body_S body = mailtext::Body(r.text);
    // Each of these fields ends in CR LF, and the blank line that closes the header is not among
    // them.
    EXPECT_EQ(body.fields, std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=") + r.charset +
                               "\r\nContent-Transfer-Encoding: " + r.encoding + "\r\n");
    for (const std::string& line : linesOf(body.text)) {
      // Quoted-printable allows 76 characters a line, counting the "=" of a soft break, which
      // linesOf leaves in place.
      EXPECT_LE(line.size(), std::string(r.encoding) == "7bit" ? mailtext::kLineLimitBytes : 76u);
    }
    std::string expected;
    // An empty expected marks the first line, so a row's text must not begin with an empty line.
    for (const std::string& line : mailtext::Lines(r.text)) expected += (expected.empty() ? "" : "\r\n") + line;
    // The text comes back whole, with CR LF line ends.
    EXPECT_EQ(std::string(r.encoding) == "7bit" ? body.text : quotedPrintableDecode(body.text), expected);
  }
}

TEST(MailText, AddressesAreBoundedAndTheMailKeepsItsOrder) {
  // "@x" adds two bytes, so this address is exactly kSmtpAddressBytes long and still allowed,
  // while the next is one byte longer and refused.
  EXPECT_TRUE(SmtpEmail_C::AddressAllowed(std::string(kSmtpAddressBytes - 2, 'a') + "@x"));
  EXPECT_FALSE(SmtpEmail_C::AddressAllowed(std::string(kSmtpAddressBytes - 1, 'a') + "@x"));
  EMAIL_INFO info;
  info.senderText = "Storage notification service";
  info.recipientText = "Storage administrators";
  info.subject = "Storage event (critical)";
  // The bounce address also appears as the sender's address in the From field.
  info.bounceAddress = "root@example.com";
  // The date is passed in, not read from the clock, so the whole mail can be compared byte for
  // byte, field order and blank line included.
  const std::string mail = SmtpEmail_C::Message("Mon, 06 Jan 2003 14:05:09 +0000", info, {"a@x"}, "host\r\ntext");
  EXPECT_EQ(mail,
            "Date: Mon, 06 Jan 2003 14:05:09 +0000\r\n"
            "From: Storage notification service <root@example.com>\r\n"
            "To: Storage administrators: <a@x>;\r\n"
            "Subject: Storage event (critical)\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "host\r\ntext");
}

}  // namespace
