// The detail pane. The main view loads this script too: there it opens the
// pane for a clicked object or header button and closes it; in the detail
// frame it runs the window the server wrote: the tab strip (every enabled
// tab's content is on the page, one shown at a time), the tabs' controls,
// and the form "detForm" that reloads the frame with what it showed.

// ---- in the main view ------------------------------------------------------

// The header buttons by their place in the header (hdrBtn0 to hdrBtn4) and
// the pane each asks for: system, options, about, events, tasks.
var kHeaderPanes = [0, 1, 2, 4, 5];
var kHelpButton = 5;
var kObjectPane = 6;

function DetailFrame() {
  var el = document.getElementById('detFrame');
  return el ? { el: el, win: window.frames['detFrame'] } : null;
}

// The pane of a header button or an object; the frame posts its own form.
function ShowDetails(button, id) {
  var frame = DetailFrame();
  if (!frame) return false;
  frame.el.style.visibility = 'inherit';
  if (frame.win && frame.win.DetPost) frame.win.DetPost(button, id);
  return false;
}

function ShowHeaderSet(n) {
  if (n == kHelpButton) {
    var language = (navigator.language || 'en').substring(0, 2) == 'de' ? 'de' : 'en';
    window.open(AppUrl() + '/help/' + language + '/index.htm', '_blank');
    return false;
  }
  return ShowDetails(n < kHeaderPanes.length ? kHeaderPanes[n] : 0, 0);
}

function CloseDetails(e) {
  var frame = DetailFrame();
  if (frame) frame.el.style.visibility = 'hidden';
  return false;
}

// The object of an icon's click layer: the nearest element above it whose
// id is "i" and the object's number.
function IconObjectId(el) {
  for (var p = el.parentNode; p && p.id !== undefined; p = p.parentNode) {
    if (/^i\d+$/.test(p.id)) return +p.id.substring(1);
  }
  return 0;
}

function IconOwner(id) {
  this.id = id;
}
IconOwner.prototype.eClick = function (e) { return this.id ? ShowDetails(kObjectPane, this.id) : false; };
IconOwner.prototype.eMouseOver = function (e) { return true; };
IconOwner.prototype.eMouseOut = function (e) { return true; };

// Every object icon of the view opens the object's pane.
function AttachIcons() {
  var tops = document.getElementsByClassName('iconTopS');
  for (var i = 0; i < tops.length; i++) tops[i].myOwner = new IconOwner(IconObjectId(tops[i]));
}

// ---- in the detail frame ---------------------------------------------------

var gDrag = false;
var gTabSet = null;
var kTabGap = 2;  // pixels between two tab buttons
// The header button that shows each header set again, and the button that
// shows an object's events or tasks again.
var kSetButtons = { 2: 1, 3: 2, 11: 4, 12: 5 };
var kObjectSetButtons = { 11: 7, 12: 8 };

function DetForm() { return document.forms['detForm']; }

function DetField(name) {
  var form = DetForm();
  return form ? form.elements[name] : null;
}

// Reloads the frame with the pane of a header button or an object. A pane
// of an object without tabs has no form of its own: a bare one serves.
function DetPost(button, id) {
  var form = DetForm();
  if (!form) {
    form = document.createElement('form');
    form.method = 'post';
    form.action = AppUrl() + '?frame=detail';
    var names = ['hdrBtn', 'kestId'];
    for (var i = 0; i < names.length; i++) {
      var field = document.createElement('input');
      field.type = 'hidden';
      field.name = names[i];
      form.appendChild(field);
    }
    document.body.appendChild(form);
  }
  form.elements['hdrBtn'].value = button;
  form.elements['kestId'].value = id;
  // The segment a drive's pane was opened for is told by its id, never by
  // the posted number of a piece.
  if (form.elements['segIndex']) form.elements['segIndex'].value = '0';
  form.submit();
  return false;
}

// The same pane again, from the model as it is now; a drive's pane opened
// for one of its segments opens for that segment again, an object's events
// or tasks are its events or tasks again.
function DetReload() {
  var segment = DetField('segIndex') ? +DetField('segIndex').value : 0;
  var id = segment || +DetField('prevId').value;
  var set = +DetField('prevTabSet').value;
  if (!id) return DetPost(kSetButtons[set] || 0, 0);
  return DetPost(segment ? kObjectPane : kObjectSetButtons[set] || kObjectPane, id);
}

// The strip: button k shows content k.
function DetTabSet() {
  var strip = document.getElementById('detTabDiv');
  var form = document.forms['detOptForm'];
  this.buttons = [];
  this.contents = [];
  for (var i = 0; strip && i < strip.children.length; i++) this.buttons.push(strip.children[i]);
  for (var k = 0; form && k < form.children.length; k++) {
    if (form.children[k].getAttribute('kestTabNum') !== null) this.contents.push(form.children[k]);
  }
  var x = 0;
  for (var b = 0; b < this.buttons.length; b++) {
    var div = this.buttons[b];
    div.style.left = x + 'px';
    x += SizeButton(div) + kTabGap;
    var topLayer = div.querySelector('.btnTopS');
    if (topLayer) topLayer.mySet = this;
  }
  // The window opens on the set's active tab, else on its first; the
  // active tab's page state is what the window was written with.
  var active = DetField('activeTab') ? DetField('activeTab').value : '';
  this.shown = -1;
  this.initial = 0;
  for (var c = 0; c < this.contents.length; c++) {
    this.contents[c].kestFlags = 0;
    if (this.contents[c].getAttribute('kestTabNum') == active) {
      this.initial = c;
      this.contents[c].kestFlags = +DetField('tabFlags').value;
    }
  }
}

DetTabSet.prototype.Show = function (index) {
  for (var k = 0; k < this.contents.length; k++) {
    var on = k == index;
    this.contents[k].className = on ? 'absS' : 'absOffS';
    var owner = this.buttons[k] ? this.buttons[k].querySelector('.btnTopS').myOwner : null;
    if (owner) {
      owner.pressed = on;
      if (owner.on) owner.on.style.visibility = on ? 'inherit' : 'hidden';
    }
  }
  if (this.contents[index]) {
    DetField('activeTab').value = this.contents[index].getAttribute('kestTabNum');
    DetField('tabFlags').value = String(this.contents[index].kestFlags || 0);
  }
  this.shown = index;
};

// A tab keeps its page state (a number whose bit 0 stays clear): the
// window posts the shown tab's state back, and the server writes the tab
// with it next time.
function SetTabFlags(div, flags) {
  div.kestFlags = flags & ~1;
  if (gTabSet && gTabSet.contents[gTabSet.shown] == div) DetField('tabFlags').value = String(div.kestFlags);
}

// The content block of a tab that an element lies in.
function TabOf(el) {
  while (el && (!el.getAttribute || el.getAttribute('kestTabNum') === null)) el = el.parentNode;
  return el;
}

DetTabSet.prototype.eClick = function (owner, e) {
  for (var k = 0; k < this.buttons.length; k++) {
    if (this.buttons[k] == owner.div) this.Show(k);
  }
  return false;
};

function Init() {
  var loading = document.getElementById('detLoadingTbl');
  if (loading) loading.style.display = 'none';
  var div = document.getElementById('detDiv');
  if (!div) return;
  gTabSet = new DetTabSet();
  gTabSet.Show(gTabSet.initial);
  for (var i = 0; typeof gCInitA != 'undefined' && i < gCInitA.length; i++) {
    if (typeof gCInitA[i] == 'function') gCInitA[i](gTabSet.contents[i]);
  }
  gDetDiv.Init();
  div.style.visibility = 'inherit';
  SyncOptions();
}

// The init function of a tab without controls.
function StdCInit(div) {}

// A select's mouse press stays with the select, not the pane's dragging.
function CancelBubble(e) {
  if (e && e.stopPropagation) e.stopPropagation();
  return true;
}

function DetDragStart(e) { return true; }

function DetDrag(e) { return true; }

function ns6DetDrag(e) { return true; }

// A field of the open tab that the data frame changed: [word, id, value].
// A reading comes in degrees Fahrenheit and is shown in the unit chosen.
function DetailField(r) {
  var el = document.getElementById(r[1]);
  if (!el) return;
  if (r[0] == 'propvis') el.style.visibility = r[2];
  else if (r[0] == 'tempval') ShowReading(el, +r[2]);
  else el.innerHTML = r[2];
}

// ---- requests of the tabs ---------------------------------------------------

// Posts a request about the pane's object into the data frame; once the
// data frame reports its end, the pane shows the model as it is then. The
// main view's information box tells its steps in the tab's own texts when
// it has them.
function DetRequest(type, steps) {
  var form = document.forms['detOptForm'];
  if (!form) return false;
  form.elements['requestType'].value = type;
  top.kestRequestType = type;
  top.kestRequestSteps = steps ? { type: type, steps: steps } : null;
  WatchRequest();
  form.submit();
  return false;
}

function WatchRequest() {
  var data = top.document.getElementsByName('dataFrame')[0];
  if (!data) return;
  var ended = function () {
    var doc = data.contentDocument;
    var inputs = doc ? doc.getElementsByTagName('input') : [];
    for (var i = 0; i < inputs.length; i++) {
      if (/^request\^(success|partial|failed|rejected)/.test(inputs[i].value)) {
        data.removeEventListener('load', ended);
        DetReload();
        return;
      }
    }
  };
  data.addEventListener('load', ended);
  window.addEventListener('unload', function () { data.removeEventListener('load', ended); });
}

// The step texts of a tab's requests, from the hidden block after its
// buttons: steps(n) is the n-th list (null when there is none). (Gecko's
// pages wrap the tab in one more div.)
function StepLists(div) {
  var body = div.children.length == 1 ? div.children[0] : div;
  var lists = body.lastElementChild ? body.lastElementChild.children : [];
  return function (n) {
    var texts = [];
    for (var i = 0; n < lists.length && i < lists[n].children.length; i++) texts.push(lists[n].children[i].innerHTML);
    return texts.length ? texts : null;
  };
}

// The alarm tab: its four buttons post the alarm requests. The hidden block
// after the buttons holds three lists of step texts: for the state button,
// for silence and for test.
function InitAlarm(div) {
  if (!div) return;
  SizeButtons(div);
  var steps = StepLists(div);
  gButtonActions['alarmEnaBtn'] = function () { DetRequest('alarmEnable', steps(0)); };
  gButtonActions['alarmDisBtn'] = function () { DetRequest('alarmDisable', steps(0)); };
  gButtonActions['alarmSilBtn'] = function () { DetRequest('alarmSilence', steps(1)); };
  gButtonActions['alarmTstBtn'] = function () { DetRequest('alarmTest', steps(2)); };
}

// The editable sets' buttons: a tab that edits sets gApplyChanges.
var gApplyChanges = null;

// The Cancel and Apply buttons of an editable set, hidden until an input
// of its tabs is touched; then they stand at the foot of the window and the
// content ends above them. Inputs call ShowCA on a click: it answers true,
// so the click still does what it does.
var gDetDiv = {
  edit: null,
  Init: function () {
    var block = document.querySelector('#detDiv > div[kestHeight]');
    this.edit = block && +block.getAttribute('kestHeight') > 0 ? block : null;
    if (this.edit) SizeButtons(this.edit);
  },
  ShowCA: function () {
    var edit = this.edit;
    if (!edit || edit.className == 'absS') return true;
    var height = +edit.getAttribute('kestHeight');
    var buttons = [];
    for (var i = 0; i < edit.children.length; i++) {
      if (edit.children[i].querySelector('.btnTopS')) buttons.push(edit.children[i]);
    }
    edit.className = 'absS';
    // Placed by its foot: the top and width the window's own blocks take
    // would hold it at the top of the window.
    edit.style.top = 'auto';
    edit.style.width = 'auto';
    edit.style.left = '0px';
    edit.style.right = '0px';
    edit.style.bottom = '10px';
    edit.style.height = height + 'px';
    // Apply at the right, Cancel left of it.
    var x = 14;
    for (var k = buttons.length - 1; k >= 0; k--) {
      buttons[k].style.right = x + 'px';
      buttons[k].style.top = '0px';
      x += buttons[k].offsetWidth + 8;
    }
    var content = document.getElementById('detContentDiv');
    if (content) content.style.bottom = (height + 10) + 'px';
    return true;
  }
};

function CancelChanges() { return DetReload(); }

function ApplyChanges() { return gApplyChanges ? gApplyChanges() : false; }

// ---- the object tabs ----------------------------------------------------------

// A tab's buttons, each posting its request about the pane's object.
function TabButtons(div, requests) {
  if (!div) return;
  SizeButtons(div);
  for (var id in requests) {
    (function (type) { gButtonActions[id] = function () { DetRequest(type); }; })(requests[id]);
  }
}

// The capacity tab: the summary (view 0) or the pieces in the unit the
// list chooses (views 1 to 3). The view is the tab's page state, so the
// drive's next pane opens on it.
function InitPhyCap(div) {
  if (!div) return;
  var pieces = div.querySelector('input[name=capview][value=cap]');
  SetCapView(pieces && pieces.checked ? 1 : 0, div);
}

function SetCapView(n, tab) {
  var div = tab || TabOf(document.querySelector('#capViews'));
  if (!div) return false;
  var units = div.querySelector('select[name=detunits]');
  var view = n == 0 || !units ? 0 : +units.value;
  var views = div.querySelector('#capViews');
  var tables = views ? views.children : [];
  for (var i = 0; i < tables.length; i++) tables[i].className = i == view ? 'absS' : 'absOffS';
  var radios = div.querySelectorAll('input[name=capview]');
  for (var r = 0; r < radios.length; r++) radios[r].checked = (radios[r].value == 'sum') == (view == 0);
  var select = div.querySelector('#detSelect');
  if (select) select.style.visibility = view == 0 ? 'hidden' : 'inherit';
  // The container is as high as the table shown, or scrolls at its height.
  if (views && tables[view]) {
    var fixed = views.getAttribute('capHeight');
    views.style.height = (fixed ? +fixed : tables[view].offsetHeight) + 'px';
    views.style.width = (tables[view].offsetWidth + (fixed ? 20 : 0)) + 'px';
  }
  SetTabFlags(div, view << 1);
  return false;
}

// The array's tab: Apply posts its name and the cache tab's settings.
function InitLogDrive(div) {
  gApplyChanges = function () {
    var name = document.querySelector('#detOptForm input[name=aname]');
    if (name) name.value = name.value.replace(/[^\x20-\x7e]/g, '').replace(/\s+$/, '');
    return DetRequest('setLogicalProps');
  };
}

// A click on the label of a write-cache choice chooses it.
function SetWrCache(n) {
  var values = ['dis', 'ena', 'enb'];
  var radio = document.querySelector('#detOptForm input[name=wrcache][value=' + values[n] + ']');
  if (radio && !radio.disabled) {
    radio.checked = true;
    gDetDiv.ShowCA();
  }
  return false;
}

function ToggleReadCache() {
  var box = document.querySelector('#detOptForm input[name=rdcache]');
  if (box && !box.disabled) {
    box.checked = !box.checked;
    gDetDiv.ShowCA();
  }
  return false;
}

// Both LED tabs: blink the drive (an array's drives), or stop every light
// of the controller.
// The LED tabs: blink and unblink, the information box telling their steps
// in the two lists of texts after the buttons.
function InitPhyLED(div) {
  if (!div) return;
  SizeButtons(div);
  var steps = StepLists(div);
  gButtonActions['blinkBtn'] = function () { DetRequest('blinkLED', steps(0)); };
  gButtonActions['unblinkBtn'] = function () { DetRequest('unblinkAll', steps(1)); };
}

function InitBattery(div) { TabButtons(div, { batRecal: 'batteryRecal' }); }

function InitEncSpeaker(div) { TabButtons(div, { speakerBtn: 'encSilence' }); }

// The slot tab has nothing to prepare: its states come with the updates.
function InitEncSlots(div) {}

// Temperatures: the model's readings are in degrees Fahrenheit; the user
// may see them in Celsius. Each reading cell keeps its Fahrenheit value.
var gDegreeView = 1;

function ShowReading(el, fahrenheit) {
  el.kestFahrenheit = fahrenheit;
  el.textContent = String(gDegreeView == 0 ? Math.round((fahrenheit - 32) * 5 / 9) : fahrenheit);
}

function SetDegreeView(n) {
  gDegreeView = n == 0 ? 0 : 1;
  var radios = document.querySelectorAll('input[name=degreeType]');
  for (var r = 0; r < radios.length; r++) radios[r].checked = (radios[r].value == 'degC') == (gDegreeView == 0);
  var cells = document.querySelectorAll('#TempTable nobr[id^=tempval]');
  for (var i = 0; i < cells.length; i++) {
    if (cells[i].kestFahrenheit === undefined) cells[i].kestFahrenheit = +cells[i].textContent;
    ShowReading(cells[i], cells[i].kestFahrenheit);
  }
  return false;
}

// ---- display options ----------------------------------------------------------

var kOptionFields = ['secLevel', 'bkgdFreq', 'hiMouse', 'tipDelay'];

// A changed option: the four choices go to the server, which keeps them
// for the session (and, with full access, for the installation).
function SetOptions() {
  var options = document.forms['detOptForm'];
  for (var i = 0; i < kOptionFields.length; i++) {
    DetField(kOptionFields[i]).value = options.elements[kOptionFields[i]].value;
  }
  DetField('optChange').value = '1';
  return DetPost(1, 0);
}

// The options tab shows the session's options: the main view follows them
// at once.
function SyncOptions() {
  var options = document.forms['detOptForm'];
  var freq = options ? options.elements['bkgdFreq'] : null;
  var main = window.parent;
  if (!freq || !main || main == window || main.gStdPollFreq === undefined) return;
  var tips = +options.elements['tipDelay'].value;
  main.gShowSec = +options.elements['secLevel'].value;
  main.gHiMode = +options.elements['hiMouse'].value;
  main.optCmdTipDelay = main.optDevTipDelay = tips == 1 ? 0 : tips == 2 ? 2 : 100;
  if (main.gStdPollFreq != +freq.value) {
    main.gStdPollFreq = +freq.value;
    if (main.SchedulePoll) main.SchedulePoll(main.gStdPollFreq);
  }
}

// ---- the event viewer and the notification tab ------------------------------

// The viewer's paging command and severity filter reach the server in its
// tab's page state: the command in bits 24-31, the filter in bits 16-23.
function EvFlags(command, filter) { return (command & 0xff) * 0x1000000 + (filter & 0xff) * 0x10000; }

function EvFilter() {
  var list = document.getElementById('evFilter');
  return list ? +list.value : 0;
}

function EvPost(command, filter) {
  DetField('tabFlags').value = String(EvFlags(command, filter));
  return DetReload();
}

// A button of the viewer's bar: Prev and Next name the filter they were
// written with; Clear keeps the one shown.
function EvBtnClick(owner, command, filter) { return EvPost(command, filter === undefined ? EvFilter() : filter); }

// Another filter reads the log from its newest record.
function SetEvFilter() { return EvPost(0, EvFilter()); }

// The saved log: the event document, which the browser keeps as a file.
function EvSaveLog() {
  window.open(AppUrl() + '?frame=event', '_blank');
  return false;
}

// The window keeps the viewer's filter for the next one it asks for.
function InitEvView(div) {
  if (!div) return;
  SizeButtons(div);
  SetTabFlags(div, EvFlags(0, EvFilter()));
}

// The notification form. A list of severities that holds none of its
// choices (a recipient set up elsewhere with a list the form cannot show)
// is left blank: the browser does not post it, and the server keeps what
// it holds.
function InitEvNot(div) {
  if (!div) return;
  SizeButtons(div);
  var lists = div.querySelectorAll('select');
  for (var i = 0; i < lists.length; i++) {
    var held = false;
    for (var k = 0; k < lists[i].options.length; k++) held = held || lists[i].options[k].defaultSelected;
    if (!held) lists[i].selectedIndex = -1;
  }
  gButtonActions['enCancel'] = function () { DetReload(); };
  gButtonActions['enApply'] = function () { DetRequest('enConfig'); };
}

// A touched setting offers Cancel and Apply; the click goes on.
function EnShowCA() {
  var ids = ['enCancel', 'enApply'];
  for (var i = 0; i < ids.length; i++) {
    var el = document.getElementById(ids[i]);
    if (el) el.className = 'relS';
  }
  return true;
}

// ---- the task viewer and the new-task tab ------------------------------------

// The set's Apply posts both tabs at once: a new task, aborts and priority
// changes, each counted for the server.
function TaskApply() {
  var form = document.forms['detOptForm'];
  var aborts = 0, changes = 0;
  for (var i = 0; i < form.elements.length; i++) {
    var el = form.elements[i];
    if (/^abort\d+$/.test(el.name) && el.checked) aborts++;
    if (/^prior\d+$/.test(el.name) && el.value.length > 1) changes++;
  }
  if (form.elements['abortCnt']) form.elements['abortCnt'].value = String(aborts);
  if (form.elements['priorCnt']) form.elements['priorCnt'].value = String(changes);
  return DetRequest('taskReq');
}

function InitViewTask(div) { gApplyChanges = TaskApply; }

function AbortClick(box) { return gDetDiv.ShowCA(); }

function TPChange(list) { return gDetDiv.ShowCA(); }

function InitNewTask(div) {
  gApplyChanges = TaskApply;
  TaskChange();
}

// A chosen kind of task shows when it starts, and a clear its warning.
function TaskChange() {
  var type = document.querySelector('#detOptForm select[name=taskType]');
  var schedule = document.getElementById('taskSchedule');
  if (!type || !schedule) return true;
  schedule.style.visibility = type.value == '0' ? 'hidden' : 'inherit';
  var warning = document.getElementById('clrWarn');
  if (warning) warning.style.visibility = type.value == 'clear' ? 'inherit' : 'hidden';
  if (type.value != '0') gDetDiv.ShowCA();
  ClickTime();
  return true;
}

function TaskStart(value) {
  var radios = document.querySelectorAll('#detOptForm input[name=taskstart]');
  for (var i = 0; i < radios.length; i++) radios[i].checked = radios[i].value == value;
  var schedule = document.getElementById('detSched');
  var type = document.querySelector('#detOptForm select[name=taskType]');
  var shown = value == 'schedule' && type && type.value != '0';
  if (schedule) schedule.style.visibility = shown ? 'inherit' : 'hidden';
  return true;
}

function ClickNow() { return TaskStart('now'); }

function ClickSched() { return TaskStart('schedule'); }

// The time of day within its units: 1 to 12 before or after noon, 0 to 23
// on a 24-hour clock; minutes 0 to 59. A value out of range is set back.
function ClickTime() {
  var form = document.forms['detOptForm'];
  var hour = form.elements['taskhour'], minute = form.elements['taskmin'], units = form.elements['timeunits'];
  if (!hour || !minute) return true;
  var clock24 = !units || units.value == '2';
  var h = parseInt(hour.value, 10), m = parseInt(minute.value, 10);
  if (isNaN(h) || h < (clock24 ? 0 : 1) || h > (clock24 ? 23 : 12)) hour.value = '12';
  if (isNaN(m) || m < 0 || m > 59) minute.value = '00';
  return true;
}

if (window.addEventListener) {
  window.addEventListener('load', function () {
    if (document.getElementById('sys0')) AttachIcons();
  });
}
