#include "support/attribute_flood_page.hpp"

namespace lvtest {

std::string attributeFloodPage() {
  return R"(<html><body><script>
var n = 0, next = 1, outbox = [];
window.replies = 0;
function show() { n++; document.title = 'lqa:' + n + ':' + JSON.stringify(outbox); }
function send(m) { m.__lumenvia = 1; outbox.push({i: next++, m: m}); show(); }
window.__lumenviaSdk = {
  receive: function (text) { if (JSON.parse(text).type === 'result') window.replies++; },
  ack: function (id) { while (outbox.length && outbox[0].i <= id) outbox.shift(); }
};
function flood(count) {
  for (var i = 0; i < count; i++)
    outbox.push({i: next++, m: {__lumenvia: 1, type: 'call', method: 'setPlayerAttribute', args: ['flood_' + (i % 100), i], id: i + 1}});
  show();
}
function wide(count) {
  var values = {};
  for (var i = 0; i < count; i++) values['k' + i] = i % 10;
  send({type: 'call', method: 'setPlayerAttributes', args: [values], id: next});
}
send({type: 'hello'});
</script></body></html>)";
}

}  // namespace lvtest
