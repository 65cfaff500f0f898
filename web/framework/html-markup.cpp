// Writing the HTML value classes into the output stream.
#include "html-markup.h"

namespace {

void PutPixelAttribute(VStream_C& s, const char* lead, uint32_t pixels) {
  if (pixels == 0) return;
  s << lead;
  MarkupPutPlainInteger(s, static_cast<long>(pixels));
  s << "px\"";
}

}  // namespace

VStream_C& operator<<(VStream_C& s, const HtmlSizeAttribute_MC& size) {
  return MarkupInsideLastTag(s, [&] {
    s.SetHexPrefixChar(0, 0);
    s << ' ' << size.Name_P() << "=\"";
    MarkupPutPlainInteger(s, size.Value());
    s << size.Units_P() << '"';
  });
}

VStream_C& operator<<(VStream_C& s, const HtmlColorAttribute_MC& color) {
  return MarkupInsideLastTag(s, [&] {
    s.SetHexPrefixChar(0, 0);
    s << ' ' << color.Name_P() << "=\"#";
    s.SetBase16();
    s.SetNumPrecision(6);
    s << color.Value();
    s.SetBase10();
    s.SetNumPrecision(0);
    s << '"';
  });
}

VStream_C& operator<<(VStream_C& s, const HtmlFormField_C& field) {
  s << "<input type=\"" << field.Type_P() << '"';
  s.GuaranteeBuffer(8);
  return s << eot_P;
}

VStream_C& operator<<(VStream_C& s, const HtmlImage_C& image) {
  s << "<img border=\"0px\" src=\"" << image.Url_P() << '"';
  PutPixelAttribute(s, " width=\"", image.Width());
  PutPixelAttribute(s, " height=\"", image.Height());
  if (image.Alt_P() != nullptr) {
    s << " alt=\"" << image.Alt_P() << '"';
  }
  s.SetBase10();
  s.GuaranteeBuffer(8);
  return s << eot_P;
}

VStream_C& operator<<(VStream_C& s, const HtmlAnchorTag_C& anchor) {
  return s << "<a href=\"" << anchor.Url_P() << "\">";
}

VStream_C& operator<<(VStream_C& s, const HtmlAnchorTagQuery_MC& anchor) {
  s << "<a href=\"" << anchor.Anchor().Url_P();
  if (anchor.VarName_P() != nullptr) {
    s << '?' << anchor.VarName_P();
    if (anchor.VarValue_P() != nullptr) s << '=' << anchor.VarValue_P();
  }
  return s << "\">";
}
