// The HTML vocabulary of the pages: one constant per tag, attribute and
// common attribute value, built on the markup classes, and the value classes
// for sizes with units, colours, form input fields, images and anchors.
// Everything is written exactly as given; outside text is escaped by the
// page writer (the rule at the head of markup.h).
#pragma once

#include <cstdint>

#include "markup.h"

class HtmlSizeAttribute_MC {
 public:
  constexpr HtmlSizeAttribute_MC(const char* units, int value, const char* name)
      : units_(units), value_(value), name_(name) {}
  constexpr const char* Units_P() const { return units_; }
  constexpr int Value() const { return value_; }
  constexpr const char* Name_P() const { return name_; }

 private:
  const char* units_;
  int value_;
  const char* name_;
};

class HtmlSizeAttribute_C : public MarkupAttribute_C {
 public:
  constexpr explicit HtmlSizeAttribute_C(const char* name) : MarkupAttribute_C(name) {}
  constexpr HtmlSizeAttribute_MC operator()(int value, const char* units) const {
    return HtmlSizeAttribute_MC(units, value, Name_P());
  }
};

class HtmlColorAttribute_MC {
 public:
  constexpr HtmlColorAttribute_MC(int value, const char* name) : value_(value), name_(name) {}
  constexpr int Value() const { return value_; }  // 0xRRGGBB
  constexpr const char* Name_P() const { return name_; }

 private:
  int value_;
  const char* name_;
};

class HtmlColorAttribute_C : public MarkupAttribute_C {
 public:
  constexpr explicit HtmlColorAttribute_C(const char* name) : MarkupAttribute_C(name) {}
  constexpr HtmlColorAttribute_MC operator()(int value) const { return HtmlColorAttribute_MC(value, Name_P()); }
};

class HtmlFormField_C {
 public:
  constexpr explicit HtmlFormField_C(const char* type) : type_(type) {}
  constexpr const char* Type_P() const { return type_; }

 private:
  const char* type_;
};

class HtmlImage_C {
 public:
  // A width or height of 0 and a null alt text are left out.
  constexpr HtmlImage_C(const char* url, uint32_t width, uint32_t height, const char* alt)
      : url_(url), width_(width), height_(height), alt_(alt) {}
  constexpr const char* Url_P() const { return url_; }
  constexpr uint32_t Width() const { return width_; }
  constexpr uint32_t Height() const { return height_; }
  constexpr const char* Alt_P() const { return alt_; }

 private:
  const char* url_;
  uint32_t width_;
  uint32_t height_;
  const char* alt_;
};

class HtmlAnchorTag_C;

class HtmlAnchorTagQuery_MC {
 public:
  constexpr HtmlAnchorTagQuery_MC(const char* name, const char* value, const HtmlAnchorTag_C& anchor)
      : name_(name), value_(value), anchor_(&anchor) {}
  constexpr const char* VarName_P() const { return name_; }
  constexpr const char* VarValue_P() const { return value_; }
  const HtmlAnchorTag_C& Anchor() const { return *anchor_; }

 private:
  const char* name_;
  const char* value_;
  const HtmlAnchorTag_C* anchor_;
};

class HtmlAnchorTag_C : public MarkupTag_C {
 public:
  constexpr explicit HtmlAnchorTag_C(const char* url) : MarkupTag_C("a"), url_(url) {}
  constexpr const char* Url_P() const { return url_; }
  // A link to the url with one query variable; a null name adds no query,
  // a null value adds the name alone.
  constexpr HtmlAnchorTagQuery_MC operator()(const char* name, const char* value) const {
    return HtmlAnchorTagQuery_MC(name, value, *this);
  }

 private:
  const char* url_;
};

VStream_C& operator<<(VStream_C& s, const HtmlSizeAttribute_MC& size);
VStream_C& operator<<(VStream_C& s, const HtmlColorAttribute_MC& color);
VStream_C& operator<<(VStream_C& s, const HtmlFormField_C& field);
VStream_C& operator<<(VStream_C& s, const HtmlImage_C& image);
VStream_C& operator<<(VStream_C& s, const HtmlAnchorTag_C& anchor);
VStream_C& operator<<(VStream_C& s, const HtmlAnchorTagQuery_MC& anchor);

namespace HtmlMarkup_NS {

// Tags (76).
inline constexpr MarkupTag_C html{"html"};
inline constexpr MarkupTag_C title{"title"};
inline constexpr MarkupTag_C head{"head"};
inline constexpr MarkupTag_C body{"body"};
inline constexpr MarkupTag_C style{"style"};
inline constexpr MarkupTag_C font{"font"};
inline constexpr MarkupTag_C legend{"legend"};
inline constexpr MarkupTag_C fieldset{"fieldset"};
inline constexpr MarkupTag_C label{"label"};
inline constexpr MarkupTag_C noframes{"noframes"};
inline constexpr MarkupTag_C frameset{"frameset"};
inline constexpr MarkupTag_C iframe{"iframe"};
inline constexpr MarkupTag_C h1{"h1"};
inline constexpr MarkupTag_C h2{"h2"};
inline constexpr MarkupTag_C h3{"h3"};
inline constexpr MarkupTag_C h4{"h4"};
inline constexpr MarkupTag_C h5{"h5"};
inline constexpr MarkupTag_C h6{"h6"};
inline constexpr MarkupTag_C object{"object"};
inline constexpr MarkupTag_C applet{"applet"};
inline constexpr MarkupTag_C param{"param"};
inline constexpr MarkupTag_C embed{"embed"};
inline constexpr MarkupTag_C tmap{"map"};
inline constexpr MarkupTag_C table{"table"};
inline constexpr MarkupTag_C caption{"caption"};
inline constexpr MarkupTag_C thead{"thead"};
inline constexpr MarkupTag_C tfoot{"tfoot"};
inline constexpr MarkupTag_C tbody{"tbody"};
inline constexpr MarkupTag_C tr{"tr"};
inline constexpr MarkupTag_C td{"td"};
inline constexpr MarkupTag_C th{"th"};
inline constexpr MarkupTag_C colgroup{"colgroup"};
inline constexpr MarkupTag_C ul{"ul"};
inline constexpr MarkupTag_C ol{"ol"};
inline constexpr MarkupTag_C li{"li"};
inline constexpr MarkupTag_C dl{"dl"};
inline constexpr MarkupTag_C dt{"dt"};
inline constexpr MarkupTag_C dd{"dd"};
inline constexpr MarkupTag_C p{"p"};
inline constexpr MarkupTag_C nobr{"nobr"};
inline constexpr MarkupTag_C sub{"sub"};
inline constexpr MarkupTag_C sup{"sup"};
inline constexpr MarkupTag_C pre{"pre"};
inline constexpr MarkupTag_C tt{"tt"};
inline constexpr MarkupTag_C ins{"ins"};
inline constexpr MarkupTag_C del{"del"};
inline constexpr MarkupTag_C center{"center"};
inline constexpr MarkupTag_C italic{"i"};
inline constexpr MarkupTag_C bold{"b"};
inline constexpr MarkupTag_C big{"big"};
inline constexpr MarkupTag_C strike{"strike"};
inline constexpr MarkupTag_C underline{"u"};
inline constexpr MarkupTag_C blockquote{"blockquote"};
inline constexpr MarkupTag_C q{"q"};
inline constexpr MarkupTag_C script{"script"};
inline constexpr MarkupTag_C noscript{"noscript"};
inline constexpr MarkupTag_C form{"form"};
inline constexpr MarkupTag_C tselect{"select"};
inline constexpr MarkupTag_C option{"option"};
inline constexpr MarkupTag_C button{"button"};
inline constexpr MarkupTag_C textarea{"textarea"};
inline constexpr MarkupTag_C tdiv{"div"};
inline constexpr MarkupTag_C span{"span"};
inline constexpr MarkupTag_C em{"em"};
inline constexpr MarkupTag_C address{"address"};
inline constexpr MarkupTag_C strong{"strong"};
inline constexpr MarkupTag_C dfn{"dfn"};
inline constexpr MarkupTag_C code{"code"};
inline constexpr MarkupTag_C samp{"samp"};
inline constexpr MarkupTag_C kbd{"kbd"};
inline constexpr MarkupTag_C var{"var"};
inline constexpr MarkupTag_C cite{"cite"};
inline constexpr MarkupTag_C abbr{"abbr"};
inline constexpr MarkupTag_C dir{"dir"};
inline constexpr MarkupTag_C acronym{"acronym"};
inline constexpr MarkupTag_C marquee{"marquee"};

// Self-terminated tags (12).
inline constexpr MarkupSelfTermTag_C meta{"meta"};
inline constexpr MarkupSelfTermTag_C tlink{"link"};
inline constexpr MarkupSelfTermTag_C base{"base"};
inline constexpr MarkupSelfTermTag_C basefont{"basefont"};
inline constexpr MarkupSelfTermTag_C frame{"frame"};
inline constexpr MarkupSelfTermTag_C area{"area"};
inline constexpr MarkupSelfTermTag_C col{"col"};
inline constexpr MarkupSelfTermTag_C br{"br"};
inline constexpr MarkupSelfTermTag_C wbr{"wbr"};
inline constexpr MarkupSelfTermTag_C hr{"hr"};
inline constexpr MarkupSelfTermTag_C input{"input"};
inline constexpr MarkupSelfTermTag_C img{"img"};

// Bare attributes (10).
inline constexpr MarkupAttribute_C nohref{"nohref"};
inline constexpr MarkupAttribute_C ismap{"ismap"};
inline constexpr MarkupAttribute_C disabled{"disabled"};
inline constexpr MarkupAttribute_C empty{"empty"};
inline constexpr MarkupAttribute_C checked{"checked"};
inline constexpr MarkupAttribute_C readonly{"readonly"};
inline constexpr MarkupAttribute_C noshade{"noshade"};
inline constexpr MarkupAttribute_C selected{"selected"};
inline constexpr MarkupAttribute_C nowrap{"nowrap"};
inline constexpr MarkupAttribute_C multiple{"multiple"};

// String attributes (58).
inline constexpr MarkupStringAttribute_C accesskey{"accesskey"};
inline constexpr MarkupStringAttribute_C alt{"alt"};
inline constexpr MarkupStringAttribute_C acode{"code"};
inline constexpr MarkupStringAttribute_C codebase{"codebase"};
inline constexpr MarkupStringAttribute_C coords{"coords"};
inline constexpr MarkupStringAttribute_C background{"background"};
inline constexpr MarkupStringAttribute_C id{"id"};
inline constexpr MarkupStringAttribute_C aclass{"class"};
inline constexpr MarkupStringAttribute_C name{"name"};
inline constexpr MarkupStringAttribute_C astyle{"style"};
inline constexpr MarkupStringAttribute_C lang{"lang"};
inline constexpr MarkupStringAttribute_C language{"language"};
inline constexpr MarkupStringAttribute_C atitle{"title"};
inline constexpr MarkupStringAttribute_C src{"src"};
inline constexpr MarkupStringAttribute_C href{"href"};
inline constexpr MarkupStringAttribute_C action{"action"};
inline constexpr MarkupStringAttribute_C target{"target"};
inline constexpr MarkupStringAttribute_C lowsrc{"lowsrc"};
inline constexpr MarkupStringAttribute_C usemap{"usemap"};
inline constexpr MarkupStringAttribute_C align{"align"};
inline constexpr MarkupStringAttribute_C valign{"valign"};
inline constexpr MarkupStringAttribute_C shape{"shape"};
inline constexpr MarkupStringAttribute_C face{"face"};
inline constexpr MarkupStringAttribute_C scroll{"scroll"};
inline constexpr MarkupStringAttribute_C scrolling{"scrolling"};
inline constexpr MarkupStringAttribute_C clear{"clear"};
inline constexpr MarkupStringAttribute_C type{"type"};
inline constexpr MarkupStringAttribute_C method{"method"};
inline constexpr MarkupStringAttribute_C enctype{"enctype"};
inline constexpr MarkupStringAttribute_C value{"value"};
inline constexpr MarkupStringAttribute_C bordercolor{"bordercolor"};
inline constexpr MarkupStringAttribute_C frameborder{"frameborder"};
inline constexpr MarkupStringAttribute_C noresize{"noresize"};
inline constexpr MarkupStringAttribute_C aframe{"frame"};
inline constexpr MarkupStringAttribute_C rules{"rules"};
inline constexpr MarkupStringAttribute_C wrap{"wrap"};
inline constexpr MarkupStringAttribute_C http_equiv{"http-equiv"};
inline constexpr MarkupStringAttribute_C content{"content"};
inline constexpr MarkupStringAttribute_C url{"url"};
inline constexpr MarkupStringAttribute_C media{"media"};
inline constexpr MarkupStringAttribute_C defer{"defer"};
inline constexpr MarkupStringAttribute_C event{"event"};
inline constexpr MarkupStringAttribute_C afor{"for"};
inline constexpr MarkupStringAttribute_C onload{"onLoad"};
inline constexpr MarkupStringAttribute_C onmouseover{"onMouseOver"};
inline constexpr MarkupStringAttribute_C onmouseout{"onMouseOut"};
inline constexpr MarkupStringAttribute_C onmousedown{"onMouseDown"};
inline constexpr MarkupStringAttribute_C onmouseup{"onMouseUp"};
inline constexpr MarkupStringAttribute_C onmousemove{"onMouseMove"};
inline constexpr MarkupStringAttribute_C ondragstart{"onDragStart"};
inline constexpr MarkupStringAttribute_C onselectstart{"onSelectStart"};
inline constexpr MarkupStringAttribute_C onclick{"onClick"};
inline constexpr MarkupStringAttribute_C onscroll{"onScroll"};
inline constexpr MarkupStringAttribute_C onchange{"onChange"};
inline constexpr MarkupStringAttribute_C onkeyup{"onKeyUp"};
inline constexpr MarkupStringAttribute_C onkeydown{"onKeyDown"};
inline constexpr MarkupStringAttribute_C onkeypress{"onKeyPress"};
inline constexpr MarkupStringAttribute_C oncontextmenu{"onContextMenu"};

// Integer attributes (10).
inline constexpr MarkupIntAttribute_C tabindex{"tabindex"};
inline constexpr MarkupIntAttribute_C size{"size"};
inline constexpr MarkupIntAttribute_C balance{"balance"};
inline constexpr MarkupIntAttribute_C loop{"loop"};
inline constexpr MarkupIntAttribute_C volume{"volume"};
inline constexpr MarkupIntAttribute_C maxlength{"maxlength"};
inline constexpr MarkupIntAttribute_C cols{"cols"};
inline constexpr MarkupIntAttribute_C rows{"rows"};
inline constexpr MarkupIntAttribute_C rowspan{"rowspan"};
inline constexpr MarkupIntAttribute_C colspan{"colspan"};

// Sizes with units (10).
inline constexpr HtmlSizeAttribute_C height{"height"};
inline constexpr HtmlSizeAttribute_C width{"width"};
inline constexpr HtmlSizeAttribute_C hspace{"hspace"};
inline constexpr HtmlSizeAttribute_C vspace{"vspace"};
inline constexpr HtmlSizeAttribute_C marginheight{"marginheight"};
inline constexpr HtmlSizeAttribute_C marginwidth{"marginewidth"};
inline constexpr HtmlSizeAttribute_C border{"border"};
inline constexpr HtmlSizeAttribute_C framespacing{"framespacing"};
inline constexpr HtmlSizeAttribute_C cellspacing{"cellspacing"};
inline constexpr HtmlSizeAttribute_C cellpadding{"cellpadding"};

// Colours (7).
inline constexpr HtmlColorAttribute_C link{"link"};
inline constexpr HtmlColorAttribute_C alink{"alink"};
inline constexpr HtmlColorAttribute_C vlink{"vlink"};
inline constexpr HtmlColorAttribute_C bgcolor{"bgcolor"};
inline constexpr HtmlColorAttribute_C color{"color"};
inline constexpr HtmlColorAttribute_C bordercolordark{"bordercolordark"};
inline constexpr HtmlColorAttribute_C bordercolorlight{"bordercolorlight"};

// Input fields (10).
inline constexpr HtmlFormField_C inputButton{"button"};
inline constexpr HtmlFormField_C inputCheckbox{"checkbox"};
inline constexpr HtmlFormField_C inputFile{"file"};
inline constexpr HtmlFormField_C inputHidden{"hidden"};
inline constexpr HtmlFormField_C inputImage{"image"};
inline constexpr HtmlFormField_C inputPassword{"password"};
inline constexpr HtmlFormField_C inputRadio{"radio"};
inline constexpr HtmlFormField_C inputReset{"reset"};
inline constexpr HtmlFormField_C inputSubmit{"submit"};
inline constexpr HtmlFormField_C inputText{"text"};

// Attribute values.
inline constexpr MarkupStringAttribute_MC alignAbsBottom{"align", "absbottom"};
inline constexpr MarkupStringAttribute_MC alignAbsMiddle{"align", "absmiddle"};
inline constexpr MarkupStringAttribute_MC alignBaseline{"align", "baseline"};
inline constexpr MarkupStringAttribute_MC alignBottom{"align", "bottom"};
inline constexpr MarkupStringAttribute_MC alignLeft{"align", "left"};
inline constexpr MarkupStringAttribute_MC alignMiddle{"align", "middle"};
inline constexpr MarkupStringAttribute_MC alignCenter{"align", "center"};
inline constexpr MarkupStringAttribute_MC alignRight{"align", "right"};
inline constexpr MarkupStringAttribute_MC alignTextTop{"align", "texttop"};
inline constexpr MarkupStringAttribute_MC alignTop{"align", "top"};
inline constexpr MarkupStringAttribute_MC valignBottom{"valign", "bottom"};
inline constexpr MarkupStringAttribute_MC valignTop{"valign", "top"};
inline constexpr MarkupStringAttribute_MC valignMiddle{"valign", "middle"};
inline constexpr MarkupStringAttribute_MC valignBaseline{"valign", "baseline"};
inline constexpr MarkupStringAttribute_MC shapeCir{"shape", "cir"};
inline constexpr MarkupStringAttribute_MC shapeCircle{"shape", "circle"};
inline constexpr MarkupStringAttribute_MC shapePoly{"shape", "poly"};
inline constexpr MarkupStringAttribute_MC shapePolygon{"shape", "polygon"};
inline constexpr MarkupStringAttribute_MC shapeRect{"shape", "rect"};
inline constexpr MarkupStringAttribute_MC shapeRectangle{"shape", "rectangle"};
inline constexpr MarkupStringAttribute_MC scrollYes{"scroll", "yes"};
inline constexpr MarkupStringAttribute_MC scrollNo{"scroll", "no"};
inline constexpr MarkupStringAttribute_MC scrollingYes{"scrolling", "yes"};
inline constexpr MarkupStringAttribute_MC scrollingNo{"scrolling", "no"};
inline constexpr MarkupStringAttribute_MC scrollingAuto{"scrolling", "auto"};
inline constexpr MarkupStringAttribute_MC clearAll{"clear", "all"};
inline constexpr MarkupStringAttribute_MC clearLeft{"clear", "left"};
inline constexpr MarkupStringAttribute_MC clearRight{"clear", "right"};
inline constexpr MarkupStringAttribute_MC methodGet{"method", "GET"};
inline constexpr MarkupStringAttribute_MC methodPost{"method", "POST"};
inline constexpr MarkupStringAttribute_MC enctypeUrl{"enctype", "application/x-www-form-urlencoded"};
inline constexpr MarkupStringAttribute_MC enctypeMultipart{"enctype", "multipart/form-data"};

// Further values of the frame, rules, wrap and media attributes.
inline constexpr MarkupStringAttribute_MC otherValues[] = {
    {"frame", "above"},
    {"frame", "below"},
    {"frame", "border"},
    {"frame", "box"},
    {"frame", "insides"},
    {"frame", "lhs"},
    {"frame", "rhs"},
    {"frame", "void"},
    {"frame", "vsides"},
    {"rules", "all"},
    {"rules", "cols"},
    {"rules", "groups"},
    {"rules", "none"},
    {"rules", "rows"},
    {"wrap", "off"},
    {"wrap", "physical"},
    {"wrap", "virtual"},
    {"media", "screen"},
    {"media", "print"},
};

inline constexpr const char* nbsp = "&nbsp;";

}  // namespace HtmlMarkup_NS
