// The wizards of the main view: create an array, delete arrays and spares,
// manage hot spares, reconfigure an array. The server writes all four with
// every step hidden into the wizard area at the end of the system view
// (#wizDiv); this script finds their parts by position, shows the wizard a
// panel button starts, moves between its steps, lets the user pick disks,
// free pieces, arrays and spares in the system view, fills the hidden
// fields of the wizard's form and posts it into the data frame.
//
// Everything the script shows of names, sizes and captions is written as
// text. Its checks only spare the user a round trip: the server checks
// whatever is posted again.
//
// Names the markup calls: gWizObj.curWiz (the running wizard) with
// SelRType, ToggleReadCache, NumR5Change, CapLimitClick, myForm, ePrev,
// eCancel, eNext, eFinish; gWizObj.eAdvBtnClick; gWizDiv with the hint
// objects; AsciiOnly.

var kWizGap = 8;          // pixels between the system view and the wizard
var kWizPad = 8;          // inside the wizard's background
var kWizMinHeight = 210;  // of the background
var kWizHintGap = 10;     // between the wizard and its hints
var kWizMaxName = 15;     // characters of an array name

// Controller flags of the system view's data.
var kFlagUnequalLegs = 0x4;
var kFlagCache = 0x80;
var kFlagLimitCapacity = 0x100;
var kFlagAltRaid10 = 0x400;
var kFlagDedicatedSpares = 0x4000;

// The levels of the create wizard in the order of its choices: the posted
// word, the capability bit, which icon of the caption shows it and how
// many of its members hold data.
var kWizLevels = [
  { word: 'r0', bit: 0x1, icon: 1, data: function (n) { return n; }, striped: true },
  { word: 'r1', bit: 0x2, icon: 2, data: function (n) { return 1; }, mirror: true },
  { word: 'r10', bit: 0x200, icon: 4, data: function (n) { return n / 2; }, striped: true, mirror: true },
  { word: 'r5', bit: 0x20, icon: 3, data: function (n) { return n - 1; }, striped: true, parity: true },
  { word: 'r50', bit: 0x400, icon: 5, data: function (n, legs) { return n - legs; }, striped: true, parity: true },
  { word: 'sv', bit: 0x1000, icon: 6, data: function (n) { return 1; } },
  { word: 'spv', bit: 0x2000, icon: 6, data: function (n) { return 1; }, sum: true },
  { word: 'rv', bit: 0x4000, icon: 6, data: function (n) { return 1; }, sum: true, logical: true }
];

// The member counts each level takes.
function WizCountFits(word, n, legs, unequalLegs) {
  switch (word) {
    case 'r0': case 'spv': case 'rv': return n >= 2;
    case 'r1': return n == 2;
    case 'r10': return n >= 4 && n % 2 == 0;
    case 'r5': return n >= 3;
    case 'r50': return legs >= 1 && n >= 3 * legs && (unequalLegs || n % legs == 0);
    case 'sv': return n == 1;
  }
  return false;
}

var gWizObj = null;
var gWizDiv = null;

// ---- the system view's objects --------------------------------------------

// The values of a controller's data block.
function WizControllerData(c) {
  var v = DataText(c.el.children[0].children[0]).split('^');
  return { minSpare: +v[1], minArray: +v[2], flags: c.flags, battery: c.battery, raidTypes: c.raidTypes };
}

// The display segments a cell carries: id, kind, start, size, owner.
function WizSegments(cell) {
  var list = [];
  var holder = cell.el.children[cell.el.children.length - 1];
  var entries = Elements(holder);
  for (var i = 0; i < entries.length; i++) {
    var v = DataText(entries[i].children[0]).split('^');
    if (v.length < 6) continue;
    list.push({ id: +v[0], kind: +v[1], start: v[2], size: +v[3], owner: +v[5].substring(1) });
  }
  return list;
}

// The largest free piece of a device's cell, null when it has none.
function WizLargestFree(cell) {
  var best = null;
  var segments = WizSegments(cell);
  for (var i = 0; i < segments.length; i++) {
    if (segments[i].kind == 0 && (!best || segments[i].size > best.size)) best = segments[i];
  }
  return best;
}

function WizIsArray(cell) { return cell.type != 'none'; }

function WizCellOf(id) { return gSys ? gSys.cells[id] : null; }

// The element an object's pick is shown on: its icon's transparent click
// layer, which lies over the icon's images.
function WizMarkElement(cell) {
  var block = IconBlockOf(cell.el);
  for (var i = 0; block && i < block.children.length; i++) {
    if (block.children[i].className == 'iconTopS') return block.children[i];
  }
  return null;
}

function WizMark(el, colour) {
  if (!el) return;
  el.style.outline = colour ? '2px solid ' + colour : '';
  el.style.outlineOffset = colour ? '-2px' : '';
}

// Blocks as a size with the view's units, one decimal.
function WizSize(blocks) {
  var units = gSys ? gSys.units : ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB'];
  var value = blocks * 512;
  var u = 0;
  while (value >= 1024 && u < units.length - 1) {
    value /= 1024;
    u++;
  }
  return (u == 0 ? String(value) : value.toFixed(1)) + ' ' + units[u];
}

// What a click in the system view points at: a free piece of a disk's
// bar in a capacity view (its click layer, in the bar of the row's n-th
// device), or the cell of a device or an array.
function WizClickTarget(el) {
  var piece = el.parentNode, bar = piece && piece.parentNode, view = bar && bar.parentNode;
  var row = view && view.parentNode;
  if (el.className == 'absClickS' && row && row.children.length == 5 &&
      (view == row.children[2] || view == row.children[3])) {
    var device = Elements(row.children[4])[Elements(view).indexOf(bar)];
    var owner = device ? WizCellOf(device.id.substring(1)) : null;
    if (!owner) return null;
    return { cell: owner, piece: WizSegments(owner)[Elements(bar).indexOf(piece)] || null, el: el };
  }
  for (var p = el; p && p != gSys.el; p = p.parentNode) {
    if (p.id && /^i\d+$/.test(p.id)) {
      var cell = WizCellOf(p.id.substring(1));
      return cell ? { cell: cell } : null;
    }
  }
  return null;
}

// ---- the wizard area -------------------------------------------------------

function WizInit() {
  var div = document.getElementById('wizDiv');
  if (!div || !gSys) return;
  var frame = document.getElementById('wiz');
  var list = Elements(frame.children[1]);
  var texts = [];
  var spans = Elements(frame.children[3]);
  for (var i = 0; i < spans.length; i++) texts.push(DataText(spans[i]));
  var nameTexts = Elements(div.children[3]);
  gWizObj = {
    el: div, frame: frame, background: frame.children[0], hints: document.getElementById('wizHints'),
    buttons: Elements(frame.children[2]), texts: texts,
    nameTexts: [DataText(nameTexts[0]), DataText(nameTexts[1])],
    fail: document.getElementById('createFailReason'), failDetails: document.getElementById('createFailDetails'),
    curWiz: null, posted: null, advanced: false, shownHint: null,
    eAdvBtnClick: function (e) {
      this.advanced = !this.advanced;
      if (this.curWiz) this.curWiz.Show();
      return false;
    }
  };
  gWizObj.wizards = [new WizCreate(list[0]), new WizDelete(list[1]), new WizSpare(list[2]),
                     new WizModify(list[3])];
  var hints = Elements(gWizObj.hints);
  gWizDiv = {
    r0Hint: new WizHint(hints[0]), r1Hint: new WizHint(hints[1]), r5Hint: new WizHint(hints[2]),
    r10Hint: new WizHint(hints[3]), r50Hint: new WizHint(hints[4]), svHint: new WizHint(hints[5]),
    pickHint: new WizHint(hints[6])
  };
  for (var b = 0; b < gWizObj.buttons.length; b++) {
    SizeButton(gWizObj.buttons[b]);
    var topLayer = gWizObj.buttons[b].querySelector('.btnTopS');
    if (topLayer) topLayer.myObj = gWizObj;
  }
  // The panel buttons that start the wizards: create, reconfigure and
  // delete above the arrays, spares above the devices.
  for (var k = 0; k < gSys.controllers.length; k++) {
    var c = gSys.controllers[k];
    var log = Elements(c.log.decoration.buttons);
    var phy = Elements(c.phy.decoration.buttons);
    WizStarter(log[0], 0, c);
    WizStarter(log[1], 3, c);
    WizStarter(log[2], 1, c);
    WizStarter(phy[4], 2, c);
  }
  document.addEventListener('click', WizPickClick, true);
}

function WizStarter(button, wizard, controller) {
  if (button) button.kestAction = function () { WizStart(wizard, controller.index); };
}

// Starts wizard n (0 create, 1 delete, 2 spares, 3 reconfigure) on the
// controller at that index of the system view.
function WizStart(n, controllerIndex) {
  if (!gWizObj || !gSys.controllers[controllerIndex]) return false;
  if (gWizObj.curWiz) gWizObj.curWiz.Close();
  var w = gWizObj.wizards[n];
  gWizObj.curWiz = w;
  w.Start(gSys.controllers[controllerIndex]);
  return false;
}

// The place of the wizard area below the system view; the system view
// calls it after each layout.
function WizPlace() {
  if (!gWizObj || !gWizObj.curWiz) return;
  gWizObj.el.style.top = (gSys.height + kWizGap) + 'px';
}

// The detail pane gives way to the wizard while it runs.
function WizShowArea(shown) {
  var detail = document.getElementById('detFrame');
  gWizObj.el.style.visibility = shown ? 'inherit' : 'hidden';
  if (detail) detail.style.visibility = shown ? 'hidden' : '';
  if (!shown) WizHideFailure();
  WizPlace();
}

// What the Next button's tooltip says: why the step is not complete, or
// nothing (then it does not show). The warning image before it stays.
function WizNextTip(text) {
  var tip = gWizObj.buttons[2].querySelector('.tipGrayS, .tipS');
  var nobr = tip ? tip.getElementsByTagName('nobr')[0] : null;
  if (!nobr) return;
  while (nobr.lastChild && nobr.lastChild.nodeType == 3) nobr.removeChild(nobr.lastChild);
  nobr.appendChild(document.createTextNode(text));
  tip.style.display = text ? '' : 'none';
}

// The box with the reason a request or a check refused; markup is the
// data frame's message (made safe by the server), text anything else.
function WizShowFailure(message, isMarkup) {
  if (isMarkup) {
    gWizObj.failDetails.innerHTML = message;
  } else {
    gWizObj.failDetails.textContent = message;
  }
  WizHintsHide();
  gWizObj.fail.style.visibility = 'inherit';
  WizPlaceBox(gWizObj.fail);
}

function WizHideFailure() {
  if (!gWizObj) return;
  gWizObj.fail.style.visibility = 'hidden';
  var w = gWizObj.curWiz;
  if (w && w.PicksMembers() && !gWizObj.shownHint) gWizDiv.pickHint.Show();
}

// A hint or the failure box beside the wizard, or below it when the
// advanced settings take the place beside it.
function WizPlaceBox(box) {
  var width = gWizObj.background.offsetWidth;
  var height = gWizObj.background.offsetHeight;
  var left = gWizObj.advanced ? 0 : width + kWizHintGap;
  var top = gWizObj.advanced ? height + kWizHintGap : 0;
  var holder = box.parentNode == gWizObj.hints ? gWizObj.hints : box;
  holder.style.left = left + 'px';
  holder.style.top = top + 'px';
  // The background grows with the text.
  var text = box.children[2];
  var h = text.offsetHeight + 2 * kWizPad;
  var image = box.children[0].getElementsByTagName('img')[0];
  if (image) image.style.height = h + 'px';
  box.children[1].style.top = h + 'px';
}

function WizHint(el) {
  this.el = el;
}
WizHint.prototype.Show = function () {
  if (!gWizObj || !gWizObj.curWiz || gWizObj.fail.style.visibility == 'inherit') return;
  WizHintsHide();
  this.el.className = 'absS';
  gWizObj.shownHint = this;
  WizPlaceBox(this.el);
};
WizHint.prototype.Hide = function () {
  this.el.className = 'absOffS';
  if (gWizObj.shownHint == this) gWizObj.shownHint = null;
  if (this != gWizDiv.pickHint && gWizObj.curWiz && gWizObj.curWiz.PicksMembers()) gWizDiv.pickHint.Show();
};

function WizHintsHide() {
  if (!gWizDiv) return;
  for (var k in gWizDiv) gWizDiv[k].el.className = 'absOffS';
  gWizObj.shownHint = null;
}

// A click in the system view while a wizard picks: the wizard takes it,
// and the object's own click (its details) waits.
function WizPickClick(e) {
  var w = gWizObj ? gWizObj.curWiz : null;
  if (!w || !w.Picking() || !gSys.el.contains(e.target) || gWizObj.el.contains(e.target)) return;
  var target = WizClickTarget(e.target);
  if (!target) return;
  e.stopPropagation();
  e.preventDefault();
  if (!w.controller.el.contains(target.cell.el)) {
    WizShowFailure(gWizObj.texts[2], false);
    return;
  }
  WizHideFailure();
  if (!w.Pick(target)) WizShowFailure(gWizObj.texts[5], false);
  w.Caption();
}

// Keys that type a character outside printable ASCII are refused; the
// name is cleaned again before it is posted.
function AsciiOnly(e) {
  var code = e.charCode !== undefined ? e.charCode : e.keyCode;
  if (!code) return true;
  return code >= 32 && code <= 126;
}

function WizCleanName(name) { return name.replace(/[^\x20-\x7e]/g, ''); }

// ---- one wizard ---------------------------------------------------------------

// The parts every wizard has: its container, its form with the hidden
// fields and the steps, each step's basic and advanced areas.
function Wizard(el, lastStep) {
  if (!el) return;
  this.el = el;
  this.myForm = el.getElementsByTagName('form')[0];
  this.steps = Elements(this.myForm).slice(1);
  this.lastStep = lastStep;
  this.step = 0;
  this.controller = null;
  // The form as the server wrote it, for every new start.
  this.initial = this.myForm.cloneNode(true);
  var self = this;
  var submit = HTMLFormElement.prototype.submit;
  // Whatever posts the form, the wizard hears what the data frame answers.
  this.myForm.submit = function () {
    gWizObj.posted = self;
    submit.call(self.myForm);
  };
}

Wizard.prototype.Field = function (name) { return this.myForm.elements[name]; };

Wizard.prototype.Reset = function () {
  var fresh = this.initial.elements;
  var fields = this.myForm.elements;
  for (var i = 0; i < fields.length && i < fresh.length; i++) {
    var f = fields[i];
    f.disabled = false;
    if (f.type == 'radio' || f.type == 'checkbox') {
      f.checked = fresh[i].defaultChecked;
    } else if (f.tagName == 'SELECT') {
      for (var k = 0; k < f.options.length; k++) f.options[k].selected = fresh[i].options[k].defaultSelected;
    } else {
      f.value = fresh[i].getAttribute('value') || '';
    }
  }
};

Wizard.prototype.Start = function (controller) {
  this.controller = controller;
  this.data = WizControllerData(controller);
  this.step = 0;
  this.Reset();
  this.Field('ctlrObj').value = String(controller.id);
  this.Begin();
  this.el.className = 'absS';
  WizShowArea(true);
  this.Show();
};

Wizard.prototype.Close = function () {
  this.Unmark();
  this.el.className = 'absOffS';
  WizHintsHide();
  gWizObj.curWiz = null;
  WizShowArea(false);
};

// Shows the current step with its areas and the buttons that apply.
Wizard.prototype.Show = function () {
  for (var i = 0; i < this.steps.length; i++) this.steps[i].className = i == this.step ? 'absS' : 'absOffS';
  var areas = Elements(this.steps[this.step]);
  var advanced = gWizObj.advanced && areas.length > 1;
  var own = advanced && this.HasAdvanced(this.step);
  if (areas[1]) {
    areas[1].style.visibility = own ? 'inherit' : 'hidden';
    if (this.AdvancedShownByDisplay(this.step)) areas[1].style.display = own ? 'block' : 'none';
  }
  if (areas[2]) areas[2].style.display = advanced && !own ? 'block' : 'none';
  this.Layout(areas, advanced);
  // The icons and the caption beside the title.
  var row = this.el.children[0];
  if (row.tagName == 'DIV' && row.children.length > 1) {
    row.children[1].style.left = (row.children[0].offsetLeft + row.children[0].offsetWidth + 8) + 'px';
    row.children[1].style.top = '2px';
  }
  var last = this.step == this.lastStep;
  var shown = [this.step > 0, true, !last, last, this.Advanced()];
  var buttons = gWizObj.buttons;
  var right = gWizObj.background.offsetWidth - kWizPad;
  var bottom = gWizObj.background.offsetHeight - kWizPad;
  for (var b = 3; b >= 0; b--) {
    buttons[b].className = shown[b] ? 'absS' : 'absOffS';
    if (!shown[b]) continue;
    right -= buttons[b].offsetWidth;
    buttons[b].style.left = right + 'px';
    buttons[b].style.top = (bottom - buttons[b].offsetHeight) + 'px';
    right -= 4;
  }
  var adv = buttons[4];
  adv.className = shown[4] ? 'absS' : 'absOffS';
  adv.style.left = kWizPad + 'px';
  adv.style.top = (bottom - adv.offsetHeight) + 'px';
  var on = adv.querySelector('.btnOnS');
  if (on) on.style.visibility = gWizObj.advanced ? 'inherit' : 'hidden';
  var owner = adv.querySelector('.btnTopS').myOwner;
  if (owner) owner.pressed = gWizObj.advanced;
  WizNextTip(last ? '' : this.NextRefusal());
  this.Caption();
  if (this.PicksMembers()) {
    if (!gWizObj.shownHint) gWizDiv.pickHint.Show();
  } else if (gWizObj.shownHint == gWizDiv.pickHint) {
    gWizDiv.pickHint.Hide();
  }
};

// The background around the basic area, and around the advanced one when
// it shows.
Wizard.prototype.Layout = function (areas, advanced) {
  var basic = areas[0];
  var height = Math.max(kWizMinHeight, basic.offsetTop + basic.offsetHeight + 50);
  var width = gSys.viewWidth + 2;
  if (advanced) {
    for (var i = 1; i < areas.length; i++) {
      if (areas[i].style.display == 'none' || areas[i].style.visibility == 'hidden') continue;
      height = Math.max(height, areas[i].offsetTop + areas[i].offsetHeight + 50);
      width = areas[i].offsetLeft + areas[i].offsetWidth + kWizPad;
    }
  }
  gWizObj.background.style.width = width + 'px';
  gWizObj.background.style.height = height + 'px';
};

Wizard.prototype.Advanced = function () { return true; };
Wizard.prototype.HasAdvanced = function (step) { return true; };
Wizard.prototype.AdvancedShownByDisplay = function (step) { return false; };
Wizard.prototype.Begin = function () {};
Wizard.prototype.Picking = function () { return false; };
// While it picks an array's members the wizard says how.
Wizard.prototype.PicksMembers = function () { return false; };
Wizard.prototype.Pick = function (target) { return false; };
Wizard.prototype.Unmark = function () {};
Wizard.prototype.Caption = function () {};
Wizard.prototype.NextRefusal = function () { return ''; };
Wizard.prototype.Fill = function () { return ''; };

Wizard.prototype.CaptionText = function (text) {
  var place = this.el.querySelector('.wizCapS');
  var nobr = place ? place.getElementsByTagName('nobr')[0] : null;
  if (nobr) nobr.textContent = text;
  return place;
};

Wizard.prototype.ePrev = function () {
  if (this.step > 0) {
    this.step--;
    WizHideFailure();
    this.Show();
  }
  return false;
};

Wizard.prototype.eCancel = function () {
  this.Close();
  return false;
};

// True when nothing refuses; a refusal shows in the failure box.
function WizPasses(refusal) {
  if (refusal) {
    WizShowFailure(refusal, false);
    return false;
  }
  WizHideFailure();
  return true;
}

Wizard.prototype.eNext = function () {
  if (!WizPasses(this.NextRefusal())) return false;
  if (this.step < this.lastStep) this.step++;
  this.Show();
  return false;
};

Wizard.prototype.eFinish = function () {
  if (!WizPasses(this.Fill())) return false;
  top.kestRequestType = this.Field('requestType').value;
  this.myForm.submit();
  return false;
};

// The label text of a choice's cell.
function WizLabel(form, word) {
  var radios = form.elements['rtype'];
  for (var i = 0; radios && i < radios.length; i++) {
    if (radios[i].value != word) continue;
    var cell = radios[i].parentNode.nextElementSibling;
    return cell ? cell.textContent : word;
  }
  return word;
}

// An id list the actions read: '#' and the ids joined by '#'.
function WizIdList(ids) { return ids.length ? '#' + ids.join('#') : ''; }

// ---- the picks of a wizard ------------------------------------------------------

// Picked objects by id, in the order picked, each shown on the view.
function WizPicks(colour) {
  this.list = [];
  this.colour = colour;
}
WizPicks.prototype.Find = function (id) {
  for (var i = 0; i < this.list.length; i++) if (this.list[i].id == id) return i;
  return -1;
};
WizPicks.prototype.Toggle = function (pick) {
  var at = this.Find(pick.id);
  if (at >= 0) {
    WizMark(this.list[at].mark, '');
    this.list.splice(at, 1);
    return false;
  }
  this.Add(pick);
  return true;
};
WizPicks.prototype.Add = function (pick) {
  this.list.push(pick);
  WizMark(pick.mark, this.colour);
};
WizPicks.prototype.Clear = function () {
  for (var i = 0; i < this.list.length; i++) WizMark(this.list[i].mark, '');
  this.list = [];
};
WizPicks.prototype.Ids = function () {
  var ids = [];
  for (var i = 0; i < this.list.length; i++) ids.push(this.list[i].id);
  return ids;
};

// A device of the controller as a member: its free piece, the largest
// one unless a piece of its bar was clicked.
function WizMemberPick(target) {
  var cell = target.cell;
  if (WizIsArray(cell) || !cell.plainDisk || cell.spare) return null;
  var piece = target.piece || WizLargestFree(cell);
  if (!piece || piece.kind != 0 || piece.size <= 0) return null;
  return { id: cell.id, start: piece.start, size: piece.size, mark: target.piece ? target.el : WizMarkElement(cell) };
}

// ---- create ---------------------------------------------------------------------

function WizCreate(el) {
  Wizard.call(this, el, 2);
  this.picks = new WizPicks('#e07000');
  this.level = -1;
  var icons = el.children[0].children[1];
  this.icons = Elements(icons).slice(1);
}
WizCreate.prototype = new Wizard(null);

WizCreate.prototype.Begin = function () {
  this.picks.Clear();
  this.level = -1;
  var d = this.data;
  var f = this.myForm;
  // Only the levels the controller builds.
  var rows = [['cwr0_row', 0], ['cwr1_row', 1, 2, 'cwr10_1'], ['cwr5_row', 3, 4, 'cwr50_1'], ['cwsv_row', 5]];
  var radios = f.elements['rtype'];
  for (var r = 0; r < rows.length; r++) {
    var row = document.getElementById(rows[r][0]);
    var any = false;
    for (var k = 1; k < 3 && k < rows[r].length && typeof rows[r][k] == 'number'; k++) {
      var level = rows[r][k];
      var ok = (d.raidTypes & kWizLevels[level].bit) != 0;
      any = any || ok;
      WizChoiceShown(radios[level], ok);
    }
    if (rows[r][3]) {
      var first = (d.raidTypes & kWizLevels[rows[r][1]].bit) != 0;
      var second = (d.raidTypes & kWizLevels[rows[r][2]].bit) != 0;
      document.getElementById(rows[r][3]).style.visibility = first && second ? '' : 'hidden';
    }
    row.style.display = any ? '' : 'none';
  }
  var spv = (d.raidTypes & kWizLevels[6].bit) != 0, rv = (d.raidTypes & kWizLevels[7].bit) != 0;
  WizChoiceShown(radios[6], spv);
  WizChoiceShown(radios[7], rv);
  document.getElementById('cwspv_title').style.display = spv || rv ? '' : 'none';
  document.getElementById('cwspv_row').style.display = spv || rv ? '' : 'none';
  var cache = (d.flags & kFlagCache) != 0;
  document.getElementById('cw_cache').style.display = cache ? '' : 'none';
  document.getElementById('cw_noadv1').style.display = spv || rv || cache ? 'none' : '';
  // The write cache as the battery allows it: "enabled always" and
  // "when protected" with a battery, plain "enabled" without one.
  var caches = f.elements['wrcache'];
  var bat = d.battery;
  document.getElementById('cwBat1').style.display = bat ? '' : 'none';
  document.getElementById('cwBat2').style.display = bat ? 'none' : '';
  document.getElementById('cwBat3').style.display = bat ? '' : 'none';
  if (caches[2].checked && bat) caches[1].checked = true;
  if ((caches[1].checked || caches[3].checked) && !bat) caches[2].checked = true;
  this.SetLevel(-1);
};

function WizChoiceShown(radio, shown) {
  var cell = radio.parentNode;
  var label = cell.nextElementSibling;
  radio.disabled = !shown;
  cell.style.visibility = shown ? '' : 'hidden';
  if (label) label.style.visibility = shown ? '' : 'hidden';
}

WizCreate.prototype.Picking = function () { return this.step == 1; };
WizCreate.prototype.PicksMembers = WizCreate.prototype.Picking;

WizCreate.prototype.AdvancedShownByDisplay = function (step) { return step == 2; };

WizCreate.prototype.Level = function () { return this.level >= 0 ? kWizLevels[this.level] : {}; };

WizCreate.prototype.SelRType = function (index, fromLabel) {
  var radio = this.myForm.elements['rtype'][index];
  if (radio.disabled) return false;
  if (fromLabel) radio.checked = true;
  this.SetLevel(index);
  this.Show();
  return true;
};

WizCreate.prototype.SetLevel = function (index) {
  var before = this.Level();
  this.level = index;
  var level = this.Level();
  // Arrays and disks do not mix: a change between them drops the picks.
  if (!!before.logical != !!level.logical) this.picks.Clear();
  // Step 2: the instruction of the level.
  var blocks = Elements(this.steps[1].children[0]).slice(1);
  for (var i = 0; i < blocks.length; i++) blocks[i].style.display = i == index ? 'block' : 'none';
  var extra = blocks[2] ? blocks[2].children[1] : null;
  if (extra) extra.style.display = this.data && (this.data.flags & kFlagAltRaid10) ? 'block' : 'none';
  // The advanced settings of the level: a capacity limit where the
  // controller allows one, the stripe size of striped levels.
  var limit = this.data && (this.data.flags & kFlagLimitCapacity) != 0;
  document.getElementById('cw_limit').style.display = limit ? '' : 'none';
  document.getElementById('cwSSDiv').style.display = level.striped ? '' : 'none';
  document.getElementById('cw_noadv2').style.display = limit || level.striped ? 'none' : '';
  // Quick initialization: parity or mirror, none for other levels.
  document.getElementById('qinitr5').style.display = level.parity ? '' : 'none';
  document.getElementById('qinitr1').style.display = level.mirror && !level.parity ? '' : 'none';
  var quick = document.getElementById('cwQuick');
  quick.style.display = level.parity || level.mirror ? '' : 'none';
  var inits = this.myForm.elements['inittype'];
  if (inits[2].checked && quick.style.display == 'none') inits[0].checked = true;
  this.NumR5Change();
};

WizCreate.prototype.Legs = function () { return +this.Field('numr5').value || 0; };

WizCreate.prototype.NumR5Change = function () {
  document.getElementById('cwR50Min').textContent = String(3 * this.Legs());
  this.Caption();
  if (gWizObj && gWizObj.curWiz == this) WizNextTip(this.NextRefusal());
};

WizCreate.prototype.ToggleReadCache = function () {
  var box = this.Field('rdcache');
  box.checked = !box.checked;
};

WizCreate.prototype.CapLimitClick = function (index, fromLabel) {
  var radios = this.myForm.elements['captype'];
  if (fromLabel) radios[index].checked = true;
  if (index == 1 && fromLabel && document.activeElement != this.Field('caplimit')) this.Field('caplimit').focus();
  this.Caption();
};

WizCreate.prototype.Pick = function (target) {
  var level = this.Level();
  var cell = target.cell;
  var pick;
  if (level.logical) {
    if (!WizIsArray(cell) || cell.segments) return false;
    pick = { id: cell.id, start: '0', size: +cell.capacity, mark: WizMarkElement(cell) };
  } else {
    pick = WizMemberPick(target);
    if (!pick) return false;
    // A disk once: a click on another of its pieces takes that one.
    var at = this.picks.Find(pick.id);
    if (at >= 0 && target.piece && this.picks.list[at].start != pick.start) {
      WizMark(this.picks.list[at].mark, '');
      this.picks.list.splice(at, 1);
    }
  }
  this.picks.Toggle(pick);
  WizNextTip(this.NextRefusal());
  return true;
};

WizCreate.prototype.Unmark = function () { this.picks.Clear(); };

// The capacity the picks give at the level, in blocks.
WizCreate.prototype.Capacity = function () {
  var list = this.picks.list;
  if (!list.length || this.level < 0) return 0;
  var level = this.Level();
  if (level.sum) {
    var sum = 0;
    for (var i = 0; i < list.length; i++) sum += list[i].size;
    return sum;
  }
  var smallest = list[0].size;
  for (var k = 1; k < list.length; k++) smallest = Math.min(smallest, list[k].size);
  return smallest * Math.max(0, level.data(list.length, this.Legs()));
};

WizCreate.prototype.Caption = function () {
  var level = this.level >= 0 ? WizLabel(this.myForm, kWizLevels[this.level].word) : '';
  var text = level;
  if (this.step > 0 || this.picks.list.length) {
    var n = this.picks.list.length;
    text = (level ? level + ', ' : '') + (n ? WizSize(this.Capacity()) + ' (' + n + ')' : gWizObj.texts[1]);
  }
  var place = this.CaptionText(text);
  // The array's icon until a level is chosen, then the level's; the
  // protected mark after the caption for levels that survive a failure.
  var shown = this.level >= 0 ? kWizLevels[this.level].icon : 0;
  for (var i = 0; i < this.icons.length; i++) this.icons[i].className = i == shown ? 'absS' : 'absOffS';
  var mark = this.icons[7];
  var redundant = this.level >= 0 && (kWizLevels[this.level].mirror || kWizLevels[this.level].parity);
  if (mark && place) {
    mark.className = redundant ? 'absS' : 'absOffS';
    mark.style.left = (place.offsetLeft + place.offsetWidth + 4) + 'px';
  }
};

WizCreate.prototype.NextRefusal = function () {
  if (this.step == 0) return this.level < 0 ? gWizObj.texts[3] : '';
  if (this.step == 1) {
    var fits = WizCountFits(kWizLevels[this.level].word, this.picks.list.length, this.Legs(),
                            (this.data.flags & kFlagUnequalLegs) != 0);
    return fits ? '' : gWizObj.texts[4];
  }
  return '';
};

WizCreate.prototype.Fill = function () {
  var refusal = this.level < 0 ? gWizObj.texts[3] : '';
  if (!refusal && !WizCountFits(kWizLevels[this.level].word, this.picks.list.length, this.Legs(),
                                (this.data.flags & kFlagUnequalLegs) != 0)) {
    refusal = gWizObj.texts[4];
  }
  if (refusal) return refusal;
  var name = this.Field('aname');
  var clean = WizCleanName(name.value).substring(0, kWizMaxName);
  if (clean != name.value) {
    name.value = clean;
    return gWizObj.nameTexts[1];
  }
  if (!clean.replace(/\s+$/, '')) return gWizObj.nameTexts[0];
  var comps = [];
  for (var i = 0; i < this.picks.list.length; i++) {
    var p = this.picks.list[i];
    comps.push(p.id + ',' + p.start + ',' + p.size);
  }
  this.Field('comps').value = WizIdList(comps);
  return '';
};

// ---- delete ---------------------------------------------------------------------

function WizDelete(el) {
  Wizard.call(this, el, 0);
  this.arrays = new WizPicks('#cc0000');
  this.spares = new WizPicks('#cc0000');
}
WizDelete.prototype = new Wizard(null);

WizDelete.prototype.Begin = function () { this.Unmark(); };
WizDelete.prototype.Advanced = function () { return false; };
WizDelete.prototype.Picking = function () { return true; };
WizDelete.prototype.Unmark = function () {
  this.arrays.Clear();
  this.spares.Clear();
};

WizDelete.prototype.Pick = function (target) {
  var cell = target.cell;
  var pick = { id: cell.id, mark: WizMarkElement(cell) };
  if (WizIsArray(cell)) {
    // An array that others are built on goes with them: only top-level
    // arrays are picked.
    if (cell.segments) return false;
    this.arrays.Toggle(pick);
  } else {
    if (!cell.spare) return false;
    this.spares.Toggle(pick);
  }
  return true;
};

WizDelete.prototype.Caption = function () {};

WizDelete.prototype.Fill = function () {
  if (!this.arrays.list.length && !this.spares.list.length) return DataText(this.steps[0].children[0].children[2]);
  this.Field('logicals').value = WizIdList(this.arrays.Ids());
  this.Field('spares').value = WizIdList(this.spares.Ids());
  return '';
};

// ---- spares ------------------------------------------------------------------------

function WizSpare(el) {
  Wizard.call(this, el, 0);
  this.added = new WizPicks('#008000');
  this.released = new WizPicks('#cc0000');
  this.assigned = new WizPicks('#0060c0');
  this.icons = Elements(el.children[0].children[1]).slice(1);
}
WizSpare.prototype = new Wizard(null);

WizSpare.prototype.Begin = function () { this.Unmark(); };
WizSpare.prototype.Picking = function () { return true; };
WizSpare.prototype.HasAdvanced = function () { return (this.data.flags & kFlagDedicatedSpares) != 0; };
WizSpare.prototype.Unmark = function () {
  this.added.Clear();
  this.released.Clear();
  this.assigned.Clear();
};

WizSpare.prototype.Pick = function (target) {
  var cell = target.cell;
  var mark = WizMarkElement(cell);
  if (WizIsArray(cell)) {
    // The array new spares are dedicated to, with the advanced settings.
    if (!gWizObj.advanced || !this.HasAdvanced() || cell.segments || !(+cell.protection > 0)) return false;
    var again = this.assigned.Find(cell.id) >= 0;
    this.assigned.Clear();
    if (!again) this.assigned.Add({ id: cell.id, mark: mark });
    return true;
  }
  if (cell.spare) {
    this.released.Toggle({ id: cell.id, mark: mark });
    return true;
  }
  var free = WizLargestFree(cell);
  if (!cell.plainDisk || !free || free.size < this.data.minSpare) return false;
  this.added.Toggle({ id: cell.id, mark: mark });
  return true;
};

WizSpare.prototype.Caption = function () {
  var place = this.CaptionText('+' + this.added.list.length + ' \u2212' + this.released.list.length);
  if (place && this.icons[1]) this.icons[1].style.left = (place.offsetLeft + place.offsetWidth + 4) + 'px';
};

WizSpare.prototype.Fill = function () {
  if (!this.added.list.length && !this.released.list.length) return gWizObj.texts[1];
  this.Field('assignTo').value = this.assigned.list.length ? String(this.assigned.list[0].id) : '';
  this.Field('newSpares').value = WizIdList(this.added.Ids());
  this.Field('delSpares').value = WizIdList(this.released.Ids());
  return '';
};

// ---- reconfigure --------------------------------------------------------------------

var kModifyLevels = ['r0', 'r5', 'r10'];
var kModifyIcons = { r0: 0, r1: 1, r5: 2, r10: 3, r50: 4 };  // else the volume's icon

function WizModify(el) {
  Wizard.call(this, el, 2);
  this.array = null;
  this.added = new WizPicks('#008000');
  this.removed = new WizPicks('#cc0000');
  var title = el.children[0].rows[0].cells;
  this.titleCells = [title[1], title[2]];
  this.levelIcons = el.children[2].getElementsByTagName('img');
}
WizModify.prototype = new Wizard(null);

WizModify.prototype.Begin = function () {
  this.Unmark();
  this.array = null;
  this.titleCells[0].style.visibility = 'hidden';
  this.titleCells[1].style.visibility = 'hidden';
  this.stripe = null;
};

WizModify.prototype.Picking = function () { return this.step == 0; };
WizModify.prototype.PicksMembers = WizModify.prototype.Picking;
WizModify.prototype.Unmark = function () {
  this.added.Clear();
  this.removed.Clear();
  if (this.array) WizMark(this.array.mark, '');
};

// The member pieces of the array on the controller's disks: those it
// owns, and those of its legs.
WizModify.prototype.Members = function () {
  var id = this.array.cell.id;
  var owners = {};
  owners[id] = true;
  var cells = gSys.cells;
  for (var k in cells) {
    var c = cells[k];
    if (!WizIsArray(c) || !this.controller.el.contains(c.el)) continue;
    var pieces = WizSegments(c);
    for (var i = 0; i < pieces.length; i++) if (pieces[i].owner == id) owners[c.id] = true;
  }
  var members = [];
  for (var d in cells) {
    var disk = cells[d];
    if (WizIsArray(disk) || !this.controller.el.contains(disk.el)) continue;
    var list = WizSegments(disk);
    for (var j = 0; j < list.length; j++) {
      if (list[j].kind != 0 && owners[list[j].owner] && list[j].id) members.push({ disk: disk, piece: list[j] });
    }
  }
  return members;
};

WizModify.prototype.Pick = function (target) {
  var cell = target.cell;
  if (WizIsArray(cell)) {
    if (cell.segments) return false;
    // Another array: the picks start again.
    this.Unmark();
    this.array = { cell: cell, mark: WizMarkElement(cell) };
    WizMark(this.array.mark, '#0060c0');
    this.members = this.Members();
    this.memberSize = this.members.length ? this.members[0].piece.size : 0;
    this.SetStripe();
    WizNextTip(this.NextRefusal());
    return true;
  }
  if (!this.array || cell.spare || !cell.plainDisk) return false;
  for (var i = 0; i < this.members.length; i++) {
    if (this.members[i].disk.id == cell.id) {
      this.removed.Toggle({ id: this.members[i].piece.id, mark: WizMarkElement(cell) });
      WizNextTip(this.NextRefusal());
      return true;
    }
  }
  var free = WizLargestFree(cell);
  if (!free || free.size < this.memberSize) return false;
  this.added.Toggle({ id: cell.id, start: free.start, size: free.size, mark: WizMarkElement(cell) });
  WizNextTip(this.NextRefusal());
  return true;
};

// The stripe the array has, chosen in the list when it offers it.
WizModify.prototype.SetStripe = function () {
  var exponent = this.array.cell.stripeExponent;
  var list = this.Field('stripesize');
  for (var i = 0; i < list.options.length; i++) list.options[i].selected = +list.options[i].value == exponent;
  this.stripe = list.value;
  var blocks = Math.pow(2, exponent);
  document.getElementById('mwCurSS').textContent = exponent >= 20 ? '-' : WizSize(blocks);
};

WizModify.prototype.Count = function () {
  return this.members.length - this.removed.list.length + this.added.list.length;
};

WizModify.prototype.Word = function () {
  var radios = this.myForm.elements['rtype'];
  for (var i = 0; i < radios.length; i++) if (radios[i].checked) return radios[i].value;
  return '';
};

WizModify.prototype.SelRType = function (index, fromLabel) {
  var radio = this.myForm.elements['rtype'][index];
  if (radio.disabled) return false;
  if (fromLabel) radio.checked = true;
  this.Show();
  return true;
};

// Step 2 offers the levels the controller builds and the members fit.
WizModify.prototype.OfferLevels = function () {
  var radios = this.myForm.elements['rtype'];
  var n = this.Count();
  for (var i = 0; i < kModifyLevels.length; i++) {
    var word = kModifyLevels[i];
    var ok = (this.data.raidTypes & kWizLevels[[0, 3, 2][i]].bit) != 0 && WizCountFits(word, n, 0, false);
    var row = document.getElementById(['mwR0', 'mwR5', 'mwR10'][i]);
    row.style.display = ok ? '' : 'none';
    radios[i].disabled = !ok;
    if (!ok) radios[i].checked = false;
    if (ok && word == this.array.cell.type && !this.Word()) radios[i].checked = true;
  }
};

WizModify.prototype.Capacity = function (word, n) {
  for (var i = 0; i < kWizLevels.length; i++) {
    if (kWizLevels[i].word == word) return this.memberSize * Math.max(0, kWizLevels[i].data(n, 0));
  }
  return +this.array.cell.capacity;
};

WizModify.prototype.Caption = function () {
  if (!this.array) return;
  var cell = this.array.cell;
  var now = kModifyIcons[cell.type];
  this.levelImage(0, now === undefined ? 5 : now);
  document.getElementById('mwCap1').textContent = WizSize(+cell.capacity);
  this.titleCells[0].style.visibility = 'inherit';
  var word = this.Word();
  var changed = this.added.list.length || this.removed.list.length || (word && word != cell.type);
  this.titleCells[1].style.visibility = changed && word ? 'inherit' : 'hidden';
  if (word) {
    this.levelImage(1, kModifyIcons[word]);
    document.getElementById('mwCap2').textContent = WizSize(this.Capacity(word, this.Count()));
  }
  // Step 3 says what changes.
  var texts = Elements(this.steps[2].children[0]);
  if (texts.length >= 4 && word) {
    texts[1].textContent = DataText(texts[2]) + ' ' + WizLabel(gWizObj.wizards[0].myForm, cell.type) + ', ' +
        WizSize(+cell.capacity) + ' (' + this.members.length + '). ' + DataText(texts[3]) + ' ' +
        WizLabel(this.myForm, word) + ', ' + WizSize(this.Capacity(word, this.Count())) + ' (' + this.Count() + ').';
  }
};

WizModify.prototype.levelImage = function (which, index) {
  var image = document.getElementById(which == 0 ? 'mwImg1' : 'mwImg2');
  if (image && this.levelIcons[index]) image.src = this.levelIcons[index].src;
};

WizModify.prototype.Show = function () {
  if (this.step == 1 && this.array) this.OfferLevels();
  Wizard.prototype.Show.call(this);
};

WizModify.prototype.NextRefusal = function () {
  if (this.step == 0) return this.array && this.members.length ? '' : gWizObj.texts[1];
  if (this.step == 1) return this.Word() ? '' : gWizObj.texts[3];
  return '';
};

WizModify.prototype.Fill = function () {
  if (!this.array || !this.Word()) return gWizObj.texts[3];
  this.Field('expandObj').value = String(this.array.cell.id);
  var added = [];
  for (var i = 0; i < this.added.list.length; i++) {
    var p = this.added.list[i];
    added.push(p.id + ',' + p.start + ',' + p.size);
  }
  this.Field('newcomps').value = WizIdList(added);
  this.Field('delcomps').value = WizIdList(this.removed.Ids());
  // An untouched stripe is not posted: the array keeps its own.
  var list = this.Field('stripesize');
  list.disabled = list.value == this.stripe;
  return '';
};

// ---- what the data frame answers ---------------------------------------------------

// The state of the request a wizard posted: a refusal shows in the
// failure box with the wizard open at its step; true when the wizard took
// the record. Any other state closes the wizard and goes to the
// information box.
function WizRequestState(state, message) {
  var w = gWizObj ? gWizObj.posted : null;
  if (!w) return false;
  gWizObj.posted = null;
  if (state == 'rejected') {
    if (gWizObj.curWiz != w) {
      if (gWizObj.curWiz) gWizObj.curWiz.Close();
      gWizObj.curWiz = w;
      if (!w.controller) w.controller = gSys.controllers[0];
      if (w.controller) w.data = WizControllerData(w.controller);
      w.el.className = 'absS';
      WizShowArea(true);
      w.Show();
    }
    WizShowFailure(message || gWizObj.failDetails.textContent, true);
    return true;
  }
  if (gWizObj.curWiz == w) w.Close();
  return false;
}
