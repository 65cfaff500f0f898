// The system view: reads the hidden data blocks the server wrote, lays the
// controller blocks and their two panels out, runs their controls (expand
// and collapse, the view buttons, the roll controls of each row) and puts
// the status updates of the data frame into the icons.
//
// The blocks are found by position (the server writes them in a fixed
// order); only the system, controllers, channels and cells carry ids.

var kTabHeight = 18;      // the panels' tabs
var kPanelPad = 6;        // between a panel's frame and its rows
var kFrameCorner = 2;     // corner images of a panel's frame
var kControllerGap = 8;   // below each controller block
var kPanelGap = 3;        // between the physical and the logical panel
var kGroupGap = 7;        // between the two groups of arrays

var gSys = null;

function DataText(el) { return el ? (el.textContent || el.innerText || '') : ''; }

function Elements(el) {
  var list = [];
  for (var i = 0; el && i < el.children.length; i++) list.push(el.children[i]);
  return list;
}

// A diskset name comes percent-encoded: it may hold the '^' of the data.
function DecodeName(text) {
  if (text == 'nodx') return '';
  try {
    return decodeURIComponent(text);
  } catch (e) {
    return unescape(text);
  }
}

// The sixteen values of a cell's data, by name.
function CellData(text, el) {
  var v = text.split('^');
  return {
    el: el, id: +v[0], type: v[2], spare: v[3] == '1', plainDisk: v[4] == '1', segments: v[5] == '1',
    protection: v[6], capacity: v[7], stripeExponent: +v[8], kind: +v[9], enclosureOwner: v[10],
    activeTask: v[11] == '1', diskset: DecodeName(v[12]), clustered: v[13] == '1', usedSegments: +v[14],
    partition: v[15] == '1'
  };
}

function SysInit() {
  var sys = document.getElementById('sys0');
  if (!sys) return;
  var data = sys.children[0];
  var v = DataText(data.children[0]).split('^');
  gSys = {
    el: sys, page: v[0], iconWidth: +v[1], rowHeight: +v[2], spacing: [+v[3], +v[4], +v[5], +v[6]],
    viewWidth: +v[7], count: +v[8], texts: [v[9], v[10]], units: DataText(data.children[1]).split('^'),
    controllers: [], cells: {}
  };
  var list = Elements(sys.children[1]);
  for (var i = 0; i < list.length; i++) {
    if (list[i].id && list[i].id.charAt(0) == 'i') gSys.controllers.push(new SysController(list[i], i));
  }
  // Every icon answers the mouse, also before the detail pane's script
  // gives it its click.
  var tops = sys.querySelectorAll('.iconTopS');
  for (var t = 0; t < tops.length; t++) {
    if (!tops[t].myOwner) tops[t].myOwner = kSysIdleIcon;
  }
  SysLayout();
}

var kSysIdleIcon = {
  eClick: function () { return false; },
  eMouseOver: function () { return true; },
  eMouseOut: function () { return true; }
};

// Stretches a frame of three rows of corner, edge and corner images.
function SizeFrame(frame, width, height, corner) {
  var rows = Elements(frame);
  if (rows.length < 3) return;
  for (var r = 0; r < 3; r++) {
    var images = rows[r].getElementsByTagName('img');
    if (images.length < 3) continue;
    if (r == 1) {
      for (var k = 0; k < 3; k++) images[k].style.height = (height - 2 * corner) + 'px';
    }
    images[1].style.width = (width - 2 * corner) + 'px';
  }
}

// ---- controllers ----------------------------------------------------------

function SysController(el, index) {
  var parts = Elements(el);
  var v = DataText(parts[0].children[0]).split('^');
  this.el = el;
  this.index = index;
  this.id = +v[0];
  this.flags = +v[5];
  this.family = +v[6];
  this.battery = v[7] == '1';
  this.raidTypes = +v[8];
  this.collapsed = v[10] == '1';
  this.view = +v[11] || 0;
  this.expandImg = parts[1];
  this.collapseImg = parts[2];
  this.expandImg.myOwner = this;
  this.collapseImg.myOwner = this;
  this.panels = parts[parts.length - 1];
  var panels = Elements(this.panels);
  this.log = new SysLogPanel(panels[0], this);
  this.phy = new SysPhyPanel(panels[1], this);
}

SysController.prototype.Expand = function () {
  this.collapsed = false;
  SysLayout();
  return false;
};

SysController.prototype.Collapse = function () {
  this.collapsed = true;
  SysLayout();
  return false;
};

SysController.prototype.Layout = function () {
  this.expandImg.style.visibility = this.collapsed ? 'inherit' : 'hidden';
  this.collapseImg.style.visibility = this.collapsed ? 'hidden' : 'inherit';
  this.panels.style.visibility = this.collapsed ? 'hidden' : 'inherit';
  if (this.collapsed) return gSys.rowHeight;
  var width = gSys.viewWidth;
  var phy = this.phy.Layout(width);
  this.log.el.style.left = (width + kPanelGap) + 'px';
  var log = this.log.Layout(width);
  return 24 + Math.max(phy, log);
};

function SysLayout() {
  var top = 0;
  for (var i = 0; i < gSys.controllers.length; i++) {
    var c = gSys.controllers[i];
    c.el.style.top = top + 'px';
    top += c.Layout() + kControllerGap;
  }
  if (gSys.controllers.length == 0) top = 2 * gSys.rowHeight;
  gSys.height = top;
  var detail = document.getElementById('detFrame');
  if (detail) detail.style.top = (gSys.el.offsetTop + top + kControllerGap) + 'px';
  WizPlace();
}

// The view states the main view passes on when it reloads: for each
// controller whether it is collapsed and which view its devices show.
function SysViewState() {
  var states = [];
  if (!gSys) return '0';
  for (var i = 0; i < gSys.controllers.length; i++) {
    var c = gSys.controllers[i];
    states.push(c.collapsed ? 1 : 0, c.view);
  }
  return states.length ? states.join('^') : '0';
}

// ---- panels ---------------------------------------------------------------

// The decoration of a panel: frame, tab and the button row.
function SysPanelDecoration(el) {
  var parts = Elements(el);
  this.frame = parts.length >= 3 ? parts[0] : null;
  this.tab = parts.length >= 3 ? parts[1] : null;
  this.buttons = parts[parts.length - 1];
}

SysPanelDecoration.prototype.Layout = function (width, height) {
  if (this.frame) {
    this.frame.style.top = kTabHeight + 'px';
    SizeFrame(this.frame, width, height, kFrameCorner);
  }
  var x = this.tab ? SizeTab(this.tab) + 8 : 0;
  var list = Elements(this.buttons);
  for (var i = 0; i < list.length; i++) {
    var b = list[i];
    b.style.left = x + 'px';
    b.style.top = '0px';
    var w = b.querySelector && b.querySelector('.btnTopS') ? SizeButton(b) : b.offsetWidth;
    x += w + 4;
  }
};

// Stretches a panel's tab under its caption; returns its width.
function SizeTab(tab) {
  var parts = Elements(tab);
  var images = parts.length ? parts[0].getElementsByTagName('img') : [];
  var caption = parts.length > 1 ? parts[1] : null;
  if (images.length < 3 || !caption) return tab.offsetWidth;
  images[1].style.width = caption.offsetWidth + 'px';
  return images[0].width + caption.offsetWidth + images[2].width;
}

// A row of cells with its roll controls. In the text view the cells stand
// side by side, or one below the other with their descriptions when the
// row is rolled down; the capacity views stack them beside their bars.
function SysRow(el, cells) {
  var parts = Elements(el);
  this.el = el;
  this.rollUp = parts[1].children[0];
  this.rollDown = parts[1].children[1];
  this.rollUp.myOwner = this;
  this.rollDown.myOwner = this;
  this.bars = parts.length == 5 ? [parts[2], parts[3]] : null;
  for (var v = 0; this.bars && v < 2; v++) {
    var layers = this.bars[v].querySelectorAll('.absClickS');
    for (var l = 0; l < layers.length; l++) layers[l].myOwner = new SysPiece(layers[l]);
  }
  this.cells = Elements(parts[parts.length - 1]);
  this.rolled = false;
  for (var i = 0; i < this.cells.length; i++) {
    var block = this.cells[i];
    var data = block.children[0] && block.children[0].children[0];
    if (data) cells[block.id.substring(1)] = CellData(DataText(data), block);
  }
}

SysRow.prototype.eRollDown = function () {
  this.rolled = true;
  SysLayout();
  return false;
};

SysRow.prototype.eRollUp = function () {
  this.rolled = false;
  SysLayout();
  return false;
};

// Lays the row out at top for the view; returns its height.
SysRow.prototype.Layout = function (top, view) {
  var h = gSys.rowHeight;
  var stacked = view != 0 || this.rolled;
  this.el.style.top = top + 'px';
  for (var i = 0; i < this.cells.length; i++) {
    var cell = this.cells[i];
    cell.style.left = stacked ? '0px' : (i * gSys.iconWidth) + 'px';
    cell.style.top = stacked ? (i * h) + 'px' : '0px';
    var text = IconDescription(cell);
    if (text) text.style.visibility = view == 0 && this.rolled ? 'inherit' : 'hidden';
    // The background of a cell's line reaches past the cells beside it.
    var background = IconBackground(cell);
    if (background) background.style.visibility = stacked ? 'inherit' : 'hidden';
    // So does its click layer, but only where the line shows: beside other
    // icons it would take their clicks, and those of the panel to the right.
    var layer = IconPart(cell, 'iconTopS');
    if (layer) layer.style.width = stacked ? '' : gSys.iconWidth + 'px';
  }
  if (this.bars) {
    this.bars[0].className = view == 1 ? 'absS' : 'absOffS';
    this.bars[1].className = view == 2 ? 'absS' : 'absOffS';
  }
  this.rollDown.className = view == 0 && !this.rolled ? 'absClickS' : 'absClickOffS';
  this.rollUp.className = view == 0 && this.rolled ? 'absClickS' : 'absClickOffS';
  return stacked ? this.cells.length * h : h;
};

// A piece of a bar: its tooltip shows while the mouse rests on it.
function SysPiece(layer) {
  this.tip = layer.parentNode.querySelector('.tipS');
}
SysPiece.prototype.eClick = function () { return false; };
SysPiece.prototype.eMouseOver = function () {
  if (this.tip) this.tip.style.visibility = 'visible';
  return true;
};
SysPiece.prototype.eMouseOut = function () {
  if (this.tip) this.tip.style.visibility = 'hidden';
  return true;
};

// The logical-device panel: the top-level group, then the second-level
// group (shown only with the option).
function SysLogPanel(el, controller) {
  var parts = Elements(el);
  this.el = el;
  this.controller = controller;
  this.decoration = new SysPanelDecoration(parts[0]);
  this.groupsEl = parts[1];
  this.groups = [];
  var groups = Elements(parts[1]);
  for (var g = 0; g < groups.length; g++) {
    var group = { el: groups[g], rows: [] };
    var rows = Elements(groups[g].children[3]);
    for (var r = 0; r < rows.length; r++) group.rows.push(new SysRow(rows[r], gSys.cells));
    this.groups.push(group);
  }
}

SysLogPanel.prototype.Layout = function (width) {
  var top = 0;
  var h = gSys.rowHeight;
  for (var g = 0; g < this.groups.length; g++) {
    var group = this.groups[g];
    var shown = g == 0 || gShowSec != 0;
    group.el.className = shown ? 'absS' : 'absOffS';
    if (g > 0) top += kGroupGap;
    group.el.style.top = top + 'px';
    var y = 0;
    for (var r = 0; r < group.rows.length; r++) y += group.rows[r].Layout(y, 0);
    var height = h + Math.max(y, h) + gSys.spacing[2];
    if (shown) top += height;
  }
  var inner = kTabHeight + kPanelPad;
  this.groupsEl.style.top = inner + 'px';
  this.decoration.Layout(width, top + 2 * kPanelPad);
  return inner + top + kPanelPad;
};

// The physical-device panel: one band per channel; its first three
// buttons choose the view.
function SysPhyPanel(el, controller) {
  var parts = Elements(el);
  var self = this;
  this.el = el;
  this.controller = controller;
  this.decoration = new SysPanelDecoration(parts[0]);
  this.bandsEl = parts[1];
  this.bands = [];
  var bands = Elements(parts[1]);
  for (var b = 0; b < bands.length; b++) {
    var band = { el: bands[b], rows: [] };
    var last = bands[b].children[bands[b].children.length - 1];
    if (last.className == 'absS') {
      var rows = Elements(last);
      for (var r = 0; r < rows.length; r++) band.rows.push(new SysRow(rows[r], gSys.cells));
    }
    band.rowsEl = last;
    this.bands.push(band);
  }
  this.viewButtons = [];
  var buttons = Elements(this.decoration.buttons);
  for (var i = 1; i <= 3 && i < buttons.length; i++) {
    (function (view, div) {
      var topLayer = div.querySelector('.btnTopS');
      if (!topLayer) return;
      var owner = new KestButton(div);
      owner.eClick = function () { return self.SetView(view); };
      self.viewButtons.push({ div: div, top: topLayer, owner: owner });
    })(i - 1, buttons[i]);
  }
}

SysPhyPanel.prototype.SetView = function (view) {
  this.controller.view = view;
  SysLayout();
  return false;
};

SysPhyPanel.prototype.Layout = function (width) {
  var view = this.controller.view;
  var h = gSys.rowHeight;
  var top = 0;
  for (var b = 0; b < this.bands.length; b++) {
    var band = this.bands[b];
    band.el.style.top = top + 'px';
    var y = 0;
    for (var r = 0; r < band.rows.length; r++) y += band.rows[r].Layout(y, view);
    top += h + Math.max(y, h) + gSys.spacing[2];
  }
  var inner = kTabHeight + kPanelPad;
  this.bandsEl.style.top = inner + 'px';
  this.decoration.Layout(width, top + 2 * kPanelPad);
  // The buttons are sized by the decoration; their owners follow.
  for (var i = 0; i < this.viewButtons.length; i++) {
    var vb = this.viewButtons[i];
    vb.owner.pressed = i == view;
    if (vb.owner.on) vb.owner.on.style.visibility = vb.owner.pressed ? 'inherit' : 'hidden';
    vb.top.myOwner = vb.owner;
  }
  return inner + top + kPanelPad;
};

// ---- icons and status updates ----------------------------------------------

// The icon block of the element of an object: its child whose own children
// hold the click layer.
function IconBlockOf(el) {
  for (var i = 0; el && i < el.children.length; i++) {
    var c = el.children[i];
    for (var k = 0; k < c.children.length; k++) {
      if (c.children[k].className == 'iconTopS') return c;
    }
  }
  return null;
}

// The child of that class of the icon block of an object's element.
function IconPart(el, className) {
  var block = IconBlockOf(el);
  for (var i = 0; block && i < block.children.length; i++) {
    if (block.children[i].className == className) return block.children[i];
  }
  return null;
}

function IconBackground(el) { return IconPart(el, 'iconBkgdS'); }

function IconDescription(el) { return IconPart(el, 'stdTextS'); }

// The images of an icon block: main image first, the primary status last.
function IconImages(block) {
  var stacks = Elements(block);
  for (var i = 0; i < stacks.length; i++) {
    var images = stacks[i].getElementsByTagName('img');
    if (images.length >= 4 && stacks[i].className == 'absS') return images;
  }
  return [];
}

// One "status" record of the data frame: [status, what, i<id>, value].
function SysStatus(r) {
  var el = document.getElementById(r[2]);
  if (!el) return;
  var block = IconBlockOf(el);
  var images = block ? IconImages(block) : [];
  switch (r[1]) {
    case 'description':
      var text = IconDescription(el);
      var nobr = text ? text.getElementsByTagName('nobr')[0] : null;
      if (nobr) nobr.innerHTML = r[3];
      var tip = block ? block.querySelector('.tipS, .tipGrayS') : null;
      var tipText = tip ? tip.getElementsByTagName('nobr')[0] : null;
      if (tipText) tipText.innerHTML = r[3];
      break;
    case 'statusicon':
      if (images.length) images[images.length - 1].src = r[3];
      break;
    case 'taskicon':
      if (images.length) images[images.length == 8 ? 6 : 1].src = r[3];
      break;
    case 'mainicon':
      if (images.length) images[0].src = r[3];
      break;
    case 'taskstart':
    case 'taskstop':
      var cell = gSys ? gSys.cells[r[2].substring(1)] : null;
      if (cell) cell.activeTask = r[1] == 'taskstart';
      break;
  }
}
