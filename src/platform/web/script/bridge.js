// The bridge's boot, one for the message pages and the body editor: it waits for the transport
// the engine installs by a script of its own (in either order with ours), then takes the load's
// generation and nonce from the bridge of the page it runs in, only in the document at the
// bridge's address (a page given another load keeps the script it was made with; a document the
// page has left since is heard no more). Calls made before the bridge is there wait for it. It is
// declared inside the function the page scripts are wrapped in, so it is no global of the page.
function skylarkConnectBridge(page) {
  let bridge = null;
  const waiting = [];
  let attempts = 0;
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (++attempts < 2000) setTimeout(connect, attempts < 50 ? 0 : 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      bridge = channel.objects.bridge;
      if (typeof bridge.url === 'string' && bridge.url !== '') {
        if (bridge.url === location.href) {
          page.gen = bridge.generation;
          page.nonce = bridge.nonce;
        } else {
          page.gen = -1;
        }
      }
      for (const [name, args] of waiting) bridge[name](page.gen, ...args);
      waiting.length = 0;
    });
  }
  connect();
  return function post(name, ...args) {
    if (bridge) bridge[name](page.gen, ...args);
    else waiting.push([name, args]);
  };
}
