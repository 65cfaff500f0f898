// The login page: the first empty field takes the focus, Enter logs in, and
// the wait message shows while the login runs.
function loginForm() { return document.getElementById('loginForm'); }

function Init() {
  // The login button answers the mouse once it is sized.
  SizeButtons();
  var form = loginForm();
  var wait = document.getElementById('waitMsg');
  if (wait) wait.style.visibility = 'hidden';
  var names = ['hostname', 'username', 'password'];
  for (var i = 0; i < names.length; i++) {
    var field = form.elements[names[i]];
    if (field && field.type != 'hidden' && field.value == '') {
      field.focus();
      return;
    }
  }
  if (form.elements['password']) form.elements['password'].focus();
}

function SubmitLogin(e) {
  var wait = document.getElementById('waitMsg');
  if (wait) wait.style.visibility = 'visible';
  loginForm().submit();
  return false;
}

function hKeyPress(e) {
  var key = e ? (e.keyCode || e.which) : 0;
  if (key == 13) {
    SubmitLogin(e);
    return false;
  }
  return true;
}
