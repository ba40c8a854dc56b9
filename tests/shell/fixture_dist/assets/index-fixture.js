// A stand-in for the application module: the event table the shell calls into, and something to look at.
window.__REELMINT_IPC__ = {
  events: [],
  emit(name, payload) {
    this.events.push({ name, payload: JSON.parse(payload) });
  },
};
document.getElementById("root").innerHTML = '<h1 class="title">Reelmint</h1><p>Drop videos here.</p>';
