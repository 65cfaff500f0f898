// What every page shares: image buttons that stretch under their captions
// and answer clicks and the mouse, and their tooltips.
//
// A button as the pages write it: an outer div holding the "off" layer
// (left, middle and right image), the "on" layer (class btnOnS) over it, an
// icon image, the caption (class btnTextS) and the transparent top layer
// (class btnTopS) whose handlers call this.myOwner. The middle images come
// without a width and the top layer one pixel wide: SizeButton stretches
// both under the caption.

// Actions by the id of the button's outer div: gButtonActions[id] = function (button, event);
// a div without an id may carry its own as div.kestAction.
var gButtonActions = {};

// What an element's mouse handlers find before a script gave it an owner of
// its own (while the page loads, or a line no script has taken on yet): the
// handlers call this.myOwner, and an event then does nothing.
HTMLElement.prototype.myOwner = {
  eClick: function () { return false; },
  eMouseOver: function () { return true; },
  eMouseOut: function () { return true; }
};

function KestButton(div) {
  this.div = div;
  this.on = div.querySelector('.btnOnS');
  this.pressed = this.on && this.on.style.visibility == 'inherit';
  this.tip = div.querySelector('.tipS, .tipGrayS');
}

KestButton.prototype.eClick = function (e) {
  var action = this.div.kestAction || gButtonActions[this.div.id];
  if (action) action(this, e);
  return false;
};

KestButton.prototype.eMouseOver = function () {
  if (this.on && !this.pressed) this.on.style.visibility = 'inherit';
  if (this.tip) this.tip.style.visibility = 'visible';
  return true;
};

KestButton.prototype.eMouseOut = function () {
  if (this.on && !this.pressed) this.on.style.visibility = 'hidden';
  if (this.tip) this.tip.style.visibility = 'hidden';
  return true;
};

function ButtonLayerImages(layer) { return layer ? layer.getElementsByTagName('img') : []; }

var kCaptionPad = 3;  // pixels between a caption and the button's right end

// Stretches one button under its caption; returns its width in pixels.
function SizeButton(div) {
  var layers = div.children;
  var caption = div.querySelector('.btnTextS');
  var top = div.querySelector('.btnTopS');
  // The off layer is the first div: a button written inside a nobr gets
  // empty nobr elements from the parser before it.
  var off = ButtonLayerImages(div.querySelector(':scope > div'));
  if (off.length < 3) return 0;
  var left = off[0].width, right = off[2].width;
  // The middle reaches under the caption and the icon, whichever ends last.
  var end = caption ? caption.offsetLeft + caption.offsetWidth + kCaptionPad : 0;
  for (var i = 0; i < layers.length; i++) {
    var icon = layers[i];
    if (icon.tagName == 'IMG' && icon.className != 'btnTopS') end = Math.max(end, icon.offsetLeft + icon.offsetWidth);
  }
  var middle = end - left;
  if (middle < 0) middle = 0;
  var parts = [off, ButtonLayerImages(div.querySelector('.btnOnS'))];
  for (var k = 0; k < parts.length; k++) {
    if (parts[k].length >= 3) parts[k][1].style.width = middle + 'px';
  }
  var width = left + middle + right;
  if (top) {
    top.style.width = width + 'px';
    top.myOwner = new KestButton(div);
  }
  div.style.width = width + 'px';
  div.style.height = off[0].height + 'px';
  return width;
}

// A button the mouse reaches before its page has sized it is sized then,
// so that its handlers always find the button they belong to.
function SizeButtonOnFirstUse(e) {
  var top = e.target;
  if (top && top.className == 'btnTopS' && !top.myOwner && top.parentNode) SizeButton(top.parentNode);
}
document.addEventListener('mouseover', SizeButtonOnFirstUse, true);
document.addEventListener('click', SizeButtonOnFirstUse, true);

// Stretches every button of the page (or below root).
function SizeButtons(root) {
  var tops = (root || document).querySelectorAll('.btnTopS');
  for (var i = 0; i < tops.length; i++) {
    var div = tops[i].parentNode;
    if (div) SizeButton(div);
  }
}

// Every form posted into the hidden data frame, by a script or by the user
// (Enter in a field), tells the main view first: a poll of the data frame
// started while the post is on its way would replace it, and the post's
// answer would never come.
function HoldPollsFor(form) {
  if (!form || form.target != 'dataFrame') return;
  var main = top.frames['mainFrame'];
  if (main && main.HoldPolls) main.HoldPolls();
}
var gFormSubmit = HTMLFormElement.prototype.submit;
HTMLFormElement.prototype.submit = function () {
  HoldPollsFor(this);
  gFormSubmit.call(this);
};
document.addEventListener('submit', function (e) { if (!e.defaultPrevented) HoldPollsFor(e.target); });

// The application's own address, from the frame's location.
function AppUrl() { return window.location.pathname; }

// Keys that would type a character outside printable ASCII are refused
// (names of arrays are ASCII); the pages clean a name again before they
// post it.
function AsciiOnly(e) {
  var code = e.charCode !== undefined ? e.charCode : e.keyCode;
  if (!code) return true;
  return code >= 32 && code <= 126;
}
