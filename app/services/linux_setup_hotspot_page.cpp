// The setup page: one self-contained document whose style and script run by the nonce of the
// response that carries it. Names of neighbouring networks and of the access point appear only
// as escaped HTML text and attribute values; the script reads them back from the document and
// writes texts with textContent, so no name ever becomes markup or code.
#include <glib.h>

#include "core/text.hpp"
#include "services/linux_setup_hotspot.hpp"

namespace lv {

namespace {

std::string html(const std::string& text) {
  const std::string valid = sanitizeUtf8(text);
  gchar* escaped = g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

constexpr const char* kStyle = R"CSS(
*{box-sizing:border-box}
html{background:#0b0e13;color:#e8ecf1;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
body{margin:0}
main{max-width:420px;margin:0 auto;padding:28px 20px}
h1{font-size:22px;margin:0 0 20px}
label{display:block;margin:14px 0 6px;color:#b4bac4}
select,input[type=text],input[type=password],input:not([type]){width:100%;padding:11px 12px;border-radius:8px;border:1px solid #2a3038;background:#151a21;color:#e8ecf1;font-size:16px}
label.box{display:flex;gap:8px;align-items:center;color:#e8ecf1}
button{margin-top:20px;width:100%;padding:13px;border:0;border-radius:8px;background:#3d8bfd;color:#fff;font-size:17px;font-weight:600}
button:disabled{background:#34404f;color:#9aa3ad}
#status{min-height:3em;margin-top:18px;color:#e8ecf1}
)CSS";

constexpr const char* kHotspotPageScript = R"JS(
(function () {
  var ap = document.body.getAttribute('data-ap');
  var form = document.getElementById('setup');
  var network = document.getElementById('network');
  var other = document.getElementById('other');
  var name = document.getElementById('ssid');
  var password = document.getElementById('password');
  var show = document.getElementById('show');
  var hidden = document.getElementById('hidden');
  var button = document.getElementById('connect');
  var status = document.getElementById('status');
  function say(text) { status.textContent = text; }
  function chooseNetwork() { other.hidden = network.value !== ''; }
  network.addEventListener('change', chooseNetwork);
  show.addEventListener('change', function () { password.type = show.checked ? 'text' : 'password'; });
  chooseNetwork();
  function poll(delay) {
    setTimeout(function () {
      fetch('/status', {cache: 'no-store'}).then(function (r) { return r.json(); }).then(function (s) {
        if (s.phase === 'failed') {
          say((s.detail || '') + ' Check the password and try again.');
          button.disabled = false;
        } else if (s.phase === 'connected') {
          say(s.detail || '');
        } else {
          poll(3000);
        }
      }).catch(function () { poll(3000); });
    }, delay);
  }
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var ssid = network.value === '' ? name.value : network.value;
    if (!ssid) { say('Enter the Wi-Fi name.'); return; }
    button.disabled = true;
    say('Sending\u2026');
    fetch('/connect', {
      method: 'POST', cache: 'no-store', headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({ssid: ssid, password: password.value, hidden: hidden.checked})
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (answer) {
        if (r.status === 202) {
          say('Connecting to "' + ssid + '". This setup network now closes. If the screen does not come online ' +
              'within a minute, join ' + ap + ' again and reload this page.');
          poll(5000);
        } else {
          say(answer.detail || 'Not accepted.');
          button.disabled = false;
        }
      });
    }).catch(function () {
      say('No answer. Join ' + ap + ' again and reload this page.');
      button.disabled = false;
    });
  });
})();
)JS";

}  // namespace

std::string LinuxSetupHotspot::page(const SetupHotspotInfo& info, const std::string& nonce) {
  std::string options;
  for (const SetupHotspotInfo::Network& network : info.networks) {
    // Enterprise networks need more than a password; a nameless entry is a hidden network.
    if (network.security == "enterprise" || network.ssid.empty()) continue;
    const std::string name = html(network.ssid);
    options += "<option value=\"" + name + "\">" + name + (network.security == "open" ? " (open)" : "") + "</option>\n";
  }
  options += "<option value=\"\">Other network\u2026</option>\n";
  const std::string n = html(nonce);
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Lumenvia Wi-Fi setup</title>\n<style nonce=\"" + n + "\">" + kStyle + "</style></head>\n"
         "<body data-ap=\"" + html(info.ssid) + "\"><main>\n"
         "<h1>Connect this screen to Wi-Fi</h1>\n"
         "<form id=\"setup\" autocomplete=\"off\">\n"
         "<label for=\"network\">Wi-Fi network</label>\n<select id=\"network\">\n" + options + "</select>\n"
         "<div id=\"other\" hidden><label for=\"ssid\">Network name</label>"
         "<input id=\"ssid\" type=\"text\" maxlength=\"32\" autocomplete=\"off\" autocapitalize=\"none\" spellcheck=\"false\"></div>\n"
         "<label for=\"password\">Password</label>"
         "<input id=\"password\" type=\"password\" maxlength=\"64\" autocomplete=\"off\">\n"
         "<label class=\"box\"><input type=\"checkbox\" id=\"show\"> Show password</label>\n"
         "<label class=\"box\"><input type=\"checkbox\" id=\"hidden\"> Hidden network</label>\n"
         "<button id=\"connect\" type=\"submit\">Connect</button>\n"
         "</form>\n<p id=\"status\" role=\"status\" aria-live=\"polite\"></p>\n</main>\n"
         "<script nonce=\"" + n + "\">" + kHotspotPageScript + "</script>\n</body></html>\n";
}

}  // namespace lv
