// The header frame: lays the buttons out from the right edge, gives them
// their actions, and marks the header button whose pane is shown.
var kButtonGap = 4;     // pixels between buttons
var kRightMargin = 8;   // pixels from the frame's right edge
var gSelectedHeader = 0;

// Header buttons 3 to 5 have a selected form (ids hdrSel3..hdrSel5).
function HdrBtnClick(owner, e) {
  var id = owner.div.id;
  var n = parseInt(id.replace(/^hdr(Btn|Sel)/, ''), 10);
  if (isNaN(n)) return false;
  SelectHeaderButton(n);
  var main = top.frames['mainFrame'];
  if (main && main.ShowHeaderSet) main.ShowHeaderSet(n);
  return false;
}

function SelectHeaderButton(n) {
  for (var k = 3; k <= 5; k++) {
    var normal = document.getElementById('hdrBtn' + k);
    var selected = document.getElementById('hdrSel' + k);
    if (!normal || !selected) continue;
    var on = k == n;
    normal.className = on ? 'absOffS' : 'absS';
    selected.className = on ? 'absS' : 'absOffS';
    selected.style.left = normal.style.left;
  }
  gSelectedHeader = n;
}

// A request posted into the hidden data frame; the main view's information
// box reports on it by its type.
function PostRequest(type) {
  top.kestRequestType = type;
  var form = document.createElement('form');
  form.method = 'post';
  form.action = AppUrl() + '?frame=data';
  form.target = 'dataFrame';
  var field = document.createElement('input');
  field.type = 'hidden';
  field.name = 'requestType';
  field.value = type;
  form.appendChild(field);
  document.body.appendChild(form);
  form.submit();
  document.body.removeChild(form);
}

gButtonActions['hdrLogout'] = function () { top.location.href = AppUrl() + '?logoff'; };
gButtonActions['hdrRescan'] = function () { PostRequest('rescanHW'); };
gButtonActions['hdrReload'] = function () {
  var main = top.frames['mainFrame'];
  if (main && main.ReloadView) main.ReloadView('');
};

// Lays the shown buttons out right to left; a selected form sits where its
// normal button does.
function LayOutHeader() {
  var box = document.getElementById('hdrBtns');
  var buttons = [];
  for (var i = 0; i < box.children.length; i++) {
    var div = box.children[i];
    if (div.querySelector && div.querySelector('.btnTopS')) buttons.push(div);
  }
  var x = window.innerWidth - kRightMargin;
  for (var k = buttons.length - 1; k >= 0; k--) {
    var div = buttons[k];
    if (div.id.indexOf('hdrSel') == 0) continue;
    var width = SizeButton(div);
    if (div.className == 'absOffS' && div.id != 'hdrBtn3' && div.id != 'hdrBtn4' && div.id != 'hdrBtn5') continue;
    x -= width;
    div.style.left = x + 'px';
    x -= kButtonGap;
  }
  for (var s = 3; s <= 5; s++) {
    var sel = document.getElementById('hdrSel' + s);
    var normal = document.getElementById('hdrBtn' + s);
    if (sel && normal) {
      SizeButton(sel);
      sel.style.left = normal.style.left;
    }
  }
}

function Init() {
  LayOutHeader();
  window.onresize = LayOutHeader;
}
