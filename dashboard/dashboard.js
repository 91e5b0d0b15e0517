// Every sensor that `orbex-cli publish` puts on the broker, one tile each, over the broker's
// WebSockets listener. Messages only update the model; the tiles are drawn in animation
// frames, at most kFrameMs apart, so a plant of hundreds of sensors publishing every
// measurement costs a few frames a second however fast the messages come. The history of a
// sensor is a ring of one-second bins, so its memory does not grow with its rate.
'use strict';

(function () {
  const kFrameMs = 250;           // at most four frames a second
  const kHistoryS = 300;          // the sparkline: the last five minutes
  const kReconnectMs = 2000;
  const kMaxSensors = 2000;       // names beyond it are ignored: a bound on what a broker can make the page hold
  const kStates = ['online', 'time-out', 'lost', 'offline'];

  const page = {
    tiles: document.getElementById('tiles'),
    empty: document.getElementById('empty'),
    link: document.getElementById('link'),
    summary: document.getElementById('summary'),
    showLogin: document.getElementById('show-login'),
    login: document.getElementById('login'),
    loginReason: document.getElementById('login-reason'),
    loginBroker: document.getElementById('login-broker'),
    loginTopic: document.getElementById('login-topic'),
    loginUser: document.getElementById('login-user'),
    loginPassword: document.getElementById('login-password'),
    loginCancel: document.getElementById('login-cancel'),
    template: document.getElementById('tile-template'),
  };

  // ---- Settings: the broker and topic from the address, the login in memory only -----------

  function defaultBroker() {
    if (location.protocol !== 'http:' && location.protocol !== 'https:')
      return '';
    return (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/';
  }

  function cleanPrefix(text) {
    return String(text || '').trim().replace(/^\/+|\/+$/g, '') || 'orbex';
  }

  const query = new URLSearchParams(location.search);
  const connection = {
    broker: query.get('broker') || defaultBroker(),
    prefix: cleanPrefix(query.get('topic')),
    user: '',
    password: '',
  };

  // ---- The model -----------------------------------------------------------------------------

  const sensors = new Map();      // topic name -> sensor
  let ignoredNames = 0;
  const stats = { messages: 0, frames: 0, badMessages: 0 };
  window.dashboardStats = stats;  // read by the benchmark and the tests

  function newSensor(name) {
    const tile = page.template.content.firstElementChild.cloneNode(true);
    tile.dataset.sensor = name;
    const canvas = tile.querySelector('.spark');
    const ratio = Math.max(1, Math.round(window.devicePixelRatio || 1));
    const cssWidth = canvas.width;
    const cssHeight = canvas.height;
    canvas.width = cssWidth * ratio;
    canvas.height = cssHeight * ratio;
    const s = {
      name,
      tile,
      parts: {
        name: tile.querySelector('.name'),
        state: tile.querySelector('.state'),
        since: tile.querySelector('.since'),
        identity: tile.querySelector('.identity'),
        firmware: tile.querySelector('.firmware'),
        port: tile.querySelector('.port'),
        value: tile.querySelector('.value'),
        window: tile.querySelector('.window'),
        low: tile.querySelector('.spark-low'),
        span: tile.querySelector('.spark-span'),
        high: tile.querySelector('.spark-high'),
      },
      canvas,
      context: canvas.getContext('2d'),
      ratio,
      cssWidth,
      cssHeight,
      shown: {},                  // the texts and classes on the page now
      state: '',
      since: null,                // {time: ms, exact: bool}: when the state last changed
      identity: '',
      firmware: null,
      variant: '',
      pixels: 0,
      port: '',
      sets: null,
      window: null,
      last: null,                 // newest measurement
      heard: true,                // a message came since the page last connected
      binSecond: new Float64Array(kHistoryS).fill(-1),
      binMin: new Float64Array(kHistoryS),
      binMax: new Float64Array(kHistoryS),
      binLast: new Float64Array(kHistoryS),
      binJudged: new Uint8Array(kHistoryS),  // bit 1: a value in tolerance, bit 2: one outside
      dirty: true,
      sparkDrawn: false,
    };
    s.parts.name.textContent = name;
    placeTile(s);
    resizes.observe(canvas);
    return s;
  }

  // Tiles stay in the order of their names.
  function placeTile(s) {
    let before = null;
    for (const other of page.tiles.children) {
      if (other.dataset.sensor > s.name) {
        before = other;
        break;
      }
    }
    page.tiles.insertBefore(s.tile, before);
  }

  // The sparkline is as wide as its tile: its pixels follow the tile's size, so the page never
  // asks the layout for it while drawing.
  const resizes = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const s = sensors.get(entry.target.closest('.tile').dataset.sensor);
      const width = Math.round(entry.contentRect.width);
      if (!s || width <= 0 || width === s.cssWidth)
        continue;
      s.cssWidth = width;
      s.canvas.width = width * s.ratio;
      s.sparkDrawn = false;
      requestFrame();
    }
  });

  function sensorNamed(name) {
    let s = sensors.get(name);
    if (!s) {
      if (sensors.size >= kMaxSensors) {
        ++ignoredNames;
        return null;
      }
      s = newSensor(name);
      sensors.set(name, s);
      summaryDirty = true;
    }
    return s;
  }

  // The tolerance window in pixels as the program's read-outs use it: the set point with the
  // set tolerances, clamped to the line; null while unknown, and 'sensor' when the sensor
  // keeps the window itself (it does not publish that one).
  function toleranceWindow(s) {
    const p0 = s.sets && s.sets.PARA0;
    const p1 = s.sets && s.sets.PARA1;
    if (!p0)
      return null;
    const teach = p0['Teach-Value'];
    const up = p0['Upper-Tolerance'];
    const down = p0['Lower-Tolerance'];
    if (![teach, up, down].every(Number.isFinite))
      return null;
    const hardwareMode = p0['Hardware-Mode'];
    const toleranceMode = p1 ? p1['Tolerance-Mode'] : 0;
    if (hardwareMode === 1 || hardwareMode === 3 || toleranceMode > 0)
      return 'sensor';
    let upper = teach + up;
    if (s.pixels > 0)
      upper = Math.min(upper, s.pixels - 1);
    const lower = Math.max(teach - down, 1);
    return { lower, upper };
  }

  // 1 in tolerance, 2 outside, 0 not known.
  function judge(s, pixelValue) {
    const w = s.window;
    if (!w || w === 'sensor' || !Number.isFinite(pixelValue))
      return 0;
    return pixelValue > w.upper || pixelValue < w.lower ? 2 : 1;
  }

  function takeState(s, message, retained, now) {
    const state = typeof message.state === 'string' ? message.state : '';
    for (const key of ['identity', 'variant', 'port']) {
      if (typeof message[key] === 'string')
        s[key] = message[key];
    }
    if (Number.isFinite(message.firmware))
      s.firmware = message.firmware;
    if (Number.isFinite(message.pixels)) {
      s.pixels = message.pixels;
      s.window = toleranceWindow(s);
    }
    const stamped = typeof message.time === 'string' ? Date.parse(message.time) : NaN;
    let since = null;
    if (Number.isFinite(stamped))
      since = { time: stamped, exact: true };
    else if (!retained)
      since = { time: now, exact: true };   // the broker's last will, as it happens
    else if (state !== s.state || !s.since)
      since = { time: connectedAt || now, exact: false };  // it happened before this page connected
    if (since)
      s.since = since;
    if (state !== s.state) {
      s.state = state;
      summaryDirty = true;
    }
  }

  function takeParameters(s, message) {
    if (message.sets && typeof message.sets === 'object') {
      s.sets = message.sets;
      s.window = toleranceWindow(s);
    }
  }

  function takeMeasurement(s, message, now) {
    const length = Number(message.length);
    if (!Number.isFinite(length))
      return;
    const judged = judge(s, Number(message.value));
    s.last = {
      length,
      unit: typeof message.unit === 'string' ? message.unit : '',
      value: Number(message.value),
      seq: Number(message.seq),
      time: now,
      judged,
    };
    const second = Math.floor(now / 1000);
    const slot = second % kHistoryS;
    if (s.binSecond[slot] !== second) {
      s.binSecond[slot] = second;
      s.binMin[slot] = length;
      s.binMax[slot] = length;
      s.binJudged[slot] = 0;
    } else {
      s.binMin[slot] = Math.min(s.binMin[slot], length);
      s.binMax[slot] = Math.max(s.binMax[slot], length);
    }
    s.binLast[slot] = length;
    s.binJudged[slot] |= judged;
  }

  // The sensor's name is its topic level under the prefix; where the prefix has a '+' (one
  // page for several halls, `plant/+`), the levels it stood for go in front of it.
  function sensorOf(topic) {
    const levels = topic.split('/');
    const wanted = connection.prefix.split('/');
    if (levels.length !== wanted.length + 2)
      return null;
    const name = [];
    for (let i = 0; i < wanted.length; ++i) {
      if (wanted[i] === '+')
        name.push(levels[i]);
      else if (wanted[i] !== levels[i])
        return null;
    }
    name.push(levels[wanted.length]);
    return { name: name.join('/'), kind: levels[wanted.length + 1] };
  }

  function onMessage(topic, payload, packet) {
    ++stats.messages;
    const where = sensorOf(topic);
    if (!where || !where.name)
      return;
    const { name, kind } = where;
    let message;
    try {
      message = JSON.parse(decoder.decode(payload));
    } catch (e) {
      ++stats.badMessages;
      return;
    }
    if (!message || typeof message !== 'object') {
      ++stats.badMessages;
      return;
    }
    const s = sensorNamed(name);
    if (!s)
      return;
    const now = Date.now();
    s.heard = true;
    if (kind === 'measurement')
      takeMeasurement(s, message, now);
    else if (kind === 'state')
      takeState(s, message, packet.retain, now);
    else if (kind === 'parameters')
      takeParameters(s, message);
    s.dirty = true;
    requestFrame();
  }

  const decoder = new TextDecoder();

  // ---- Drawing -------------------------------------------------------------------------------

  function pad(n) {
    return String(n).padStart(2, '0');
  }

  function clock(ms) {
    const d = new Date(ms);
    const time = pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
    const today = new Date();
    if (d.toDateString() === today.toDateString())
      return time;
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + time;
  }

  function unitText(unit) {
    return unit === 'um' ? 'µm' : unit;
  }

  function number(value) {
    return Number.isInteger(value) ? String(value) : value.toFixed(1);
  }

  // Writes a text or a class only when it changed: the page lays out only what moved.
  function show(s, key, element, text) {
    if (s.shown[key] !== text) {
      s.shown[key] = text;
      element.textContent = text;
    }
  }

  function showClass(s, key, element, base, modifier) {
    const name = base + (modifier ? ' ' + modifier : '');
    if (s.shown[key] !== name) {
      s.shown[key] = name;
      element.className = name;
    }
  }

  const kJudgedClass = ['value-unknown', 'value-in', 'value-out'];

  function drawText(s) {
    const p = s.parts;
    const state = s.state || 'unknown';
    show(s, 'state', p.state, state);
    showClass(s, 'stateClass', p.state, 'state', kStates.includes(state) ? 'state-' + state : 'state-unknown');
    let since = s.since ? (s.since.exact ? 'since ' : 'before ') + clock(s.since.time) : '';
    if (!s.heard)
      since = 'not heard since the broker came back at ' + clock(connectedAt);
    show(s, 'since', p.since, since);
    show(s, 'identity', p.identity, s.identity || (s.variant ? s.variant : 'identity not yet known'));
    show(s, 'firmware', p.firmware, s.firmware === null ? '' : 'firmware ' + (s.firmware / 100).toFixed(2));
    show(s, 'port', p.port, s.port ? 'on ' + s.port : '');
    const last = s.last;
    if (last) {
      show(s, 'value', p.value, number(last.length) + ' ' + unitText(last.unit));
      const stale = s.state !== 'online';
      showClass(s, 'valueClass', p.value, 'value ' + kJudgedClass[last.judged], stale ? 'value-stale' : '');
    }
    let windowText = '';
    if (s.window === 'sensor')
      windowText = 'tolerance set by the sensor';
    else if (s.window)
      windowText = (last ? 'at ' + number(last.value) + ' px, ' : '') + 'tolerance ' + s.window.lower + '–' + s.window.upper + ' px';
    else if (last)
      windowText = 'at ' + number(last.value) + ' px';
    show(s, 'window', p.window, windowText);
    showClass(s, 'tileClass', s.tile, 'tile ' + (kStates.includes(state) ? 'tile-' + state : 'tile-unknown'),
              s.heard ? '' : 'tile-unheard');
  }

  const kInk = ['#6b7280', '#008000', '#e00000'];

  // The last kHistoryS seconds, one column per second: its lowest to highest value, coloured by
  // the tolerance, and a line through the last value of each second.
  function drawSpark(s, nowSecond) {
    const c = s.context;
    const w = s.cssWidth;
    const h = s.cssHeight;
    c.setTransform(s.ratio, 0, 0, s.ratio, 0, 0);
    c.clearRect(0, 0, w, h);
    const first = nowSecond - kHistoryS + 1;
    let low = Infinity;
    let high = -Infinity;
    for (let i = 0; i < kHistoryS; ++i) {
      const second = s.binSecond[i];
      if (second >= first && second <= nowSecond) {
        low = Math.min(low, s.binMin[i]);
        high = Math.max(high, s.binMax[i]);
      }
    }
    if (low > high) {
      show(s, 'low', s.parts.low, '');
      show(s, 'high', s.parts.high, '');
      show(s, 'span', s.parts.span, 'no values in the last ' + kHistoryS / 60 + ' min');
      return;
    }
    const margin = 3;
    const spread = high - low || Math.max(Math.abs(high) * 0.01, 1);
    const middle = high === low ? high : null;
    const y = (v) => {
      if (middle !== null)
        return h / 2;
      return h - margin - ((v - low) / spread) * (h - 2 * margin);
    };
    const step = w / kHistoryS;
    c.lineWidth = Math.max(step, 1);
    // One path for each colour: three strokes for the whole history.
    for (const judged of [0, 1, 2]) {
      c.strokeStyle = kInk[judged];
      c.beginPath();
      for (let i = 0; i < kHistoryS; ++i) {
        const second = s.binSecond[i];
        if (second < first || second > nowSecond || Math.min(s.binJudged[i], 2) !== judged)
          continue;
        const x = (second - first + 0.5) * step;
        c.moveTo(x, y(s.binMin[i]) + 1);
        c.lineTo(x, y(s.binMax[i]) - 1);
      }
      c.stroke();
    }
    c.strokeStyle = '#1f2937';
    c.lineWidth = 1;
    c.beginPath();
    let drawing = false;
    for (let second = first; second <= nowSecond; ++second) {
      const i = second % kHistoryS;
      if (s.binSecond[i] !== second) {
        drawing = false;          // a gap: no measurement in that second
        continue;
      }
      const x = (second - first + 0.5) * step;
      if (drawing)
        c.lineTo(x, y(s.binLast[i]));
      else
        c.moveTo(x, y(s.binLast[i]));
      drawing = true;
    }
    c.stroke();
    const unit = s.last ? ' ' + unitText(s.last.unit) : '';
    show(s, 'low', s.parts.low, number(low) + unit);
    show(s, 'high', s.parts.high, number(high) + unit);
    show(s, 'span', s.parts.span, 'last ' + kHistoryS / 60 + ' min');
  }

  let summaryDirty = true;

  function drawSummary() {
    const counts = {};
    for (const s of sensors.values())
      counts[s.state || 'unknown'] = (counts[s.state || 'unknown'] || 0) + 1;
    const parts = [];
    for (const state of kStates.concat(['unknown'])) {
      if (counts[state])
        parts.push(counts[state] + ' ' + state);
    }
    for (const state of Object.keys(counts)) {
      if (!kStates.includes(state) && state !== 'unknown')
        parts.push(counts[state] + ' ' + state);
    }
    let text = sensors.size + (sensors.size === 1 ? ' sensor' : ' sensors') + (parts.length ? ': ' + parts.join(', ') : '');
    if (ignoredNames > 0)
      text += ' (more sensors than the page keeps: ' + kMaxSensors + ')';
    page.summary.textContent = text;
    page.empty.hidden = sensors.size > 0;
  }

  let framePending = false;
  let lastFrame = -Infinity;
  let lastSecondDrawn = -1;

  function requestFrame() {
    if (framePending)
      return;
    framePending = true;
    const wait = lastFrame + kFrameMs - performance.now();
    if (wait > 0)
      setTimeout(() => requestAnimationFrame(frame), wait);
    else
      requestAnimationFrame(frame);
  }

  function frame() {
    framePending = false;
    lastFrame = performance.now();
    ++stats.frames;
    const nowSecond = Math.floor(Date.now() / 1000);
    // The sparklines hold one column a second: they are drawn once a second, with or without
    // new values, and a new tile's at once.
    const everySpark = nowSecond !== lastSecondDrawn;
    lastSecondDrawn = nowSecond;
    for (const s of sensors.values()) {
      if (s.dirty)
        drawText(s);
      if (everySpark || !s.sparkDrawn)
        drawSpark(s, nowSecond);
      s.sparkDrawn = true;
      s.dirty = false;
    }
    if (summaryDirty) {
      summaryDirty = false;
      drawSummary();
    }
  }

  setInterval(() => {
    if (sensors.size > 0)
      requestFrame();
  }, 1000);

  // ---- The broker ----------------------------------------------------------------------------

  let client = null;
  let connectedAt = 0;

  function setLink(kind, text) {
    page.link.className = 'link link-' + kind;
    page.link.textContent = text;
    document.body.classList.toggle('broker-down', kind !== 'up');
  }

  function topicsOf(prefix) {
    return {
      [prefix + '/+/state']: { qos: 1 },
      [prefix + '/+/parameters']: { qos: 1 },
      [prefix + '/+/measurement']: { qos: 0 },
    };
  }

  function refused(error) {
    // MQTT 3.1.1: 4 bad user name or password, 5 not authorized; MQTT 5: 134, 135.
    return error && [4, 5, 134, 135].includes(error.code);
  }

  function connect() {
    if (client) {
      client.end(true);
      client = null;
    }
    if (!connection.broker) {
      setLink('down', 'no broker given');
      openLogin('Which broker? A WebSockets address, e.g. ws://broker:9001/');
      return;
    }
    const where = connection.broker;
    setLink('connecting', 'connecting to ' + where + '…');
    const options = {
      protocolVersion: 4,
      clean: true,
      resubscribe: false,         // subscribed afresh at each connection, for the retained state
      reconnectPeriod: kReconnectMs,
      connectTimeout: 10000,
      keepalive: 30,
    };
    if (connection.user) {
      options.username = connection.user;
      options.password = connection.password;
    }
    let mine;
    try {
      mine = mqtt.connect(where, options);
    } catch (e) {
      setLink('down', 'cannot use broker ' + where + ': ' + e.message);
      openLogin('The broker address cannot be used: ' + e.message);
      return;
    }
    client = mine;
    let lostAt = 0;
    let wasLost = false;
    mine.on('connect', () => {
      if (mine !== client)
        return;
      connectedAt = Date.now();
      lostAt = 0;
      setLink('up', 'connected to ' + where + ' since ' + clock(connectedAt));
      // What the page shows of each sensor is from before; the broker's retained state and
      // the publishers' messages confirm it again, sensor by sensor.
      if (wasLost) {
        for (const s of sensors.values()) {
          s.heard = false;
          s.dirty = true;
        }
        requestFrame();
      }
      wasLost = false;
      mine.subscribe(topicsOf(connection.prefix), (error) => {
        if (error && mine === client)
          setLink('down', 'broker ' + where + ' refused the subscription: ' + error.message);
      });
    });
    mine.on('message', (topic, payload, packet) => {
      if (mine === client)
        onMessage(topic, payload, packet);
    });
    mine.on('close', () => {
      if (mine !== client)
        return;
      if (!lostAt)
        lostAt = Date.now();
      wasLost = true;
      setLink('down', 'broker ' + where + ' gone since ' + clock(lostAt) + '; reconnecting…');
      for (const s of sensors.values())
        s.dirty = true;
      requestFrame();
    });
    mine.on('error', (error) => {
      if (mine !== client)
        return;
      if (refused(error)) {
        mine.end(true);
        client = null;
        const text = connection.user ? 'The broker refused user ' + connection.user + ': ' + error.message
                                     : 'The broker wants a user and a password.';
        setLink('down', 'broker ' + where + ' refused the connection');
        openLogin(text);
      }
    });
  }

  // ---- The login form ------------------------------------------------------------------------

  function openLogin(reason) {
    page.loginReason.textContent = reason || '';
    page.loginBroker.value = connection.broker;
    page.loginTopic.value = connection.prefix;
    page.loginUser.value = connection.user;
    page.loginPassword.value = '';
    page.login.hidden = false;
    (connection.broker ? (page.loginUser.value ? page.loginPassword : page.loginUser) : page.loginBroker).focus();
  }

  page.showLogin.addEventListener('click', () => openLogin(''));
  page.loginCancel.addEventListener('click', () => {
    page.loginPassword.value = '';
    page.login.hidden = true;
  });

  page.login.addEventListener('submit', (event) => {
    event.preventDefault();       // nothing goes into the address or the history
    const broker = page.loginBroker.value.trim();
    const prefix = cleanPrefix(page.loginTopic.value);
    if (broker !== connection.broker || prefix !== connection.prefix) {
      for (const s of sensors.values()) {
        resizes.unobserve(s.canvas);
        s.tile.remove();
      }
      sensors.clear();
      ignoredNames = 0;
      summaryDirty = true;
      requestFrame();
    }
    connection.broker = broker;
    connection.prefix = prefix;
    connection.user = page.loginUser.value;
    connection.password = page.loginPassword.value;
    page.loginPassword.value = '';
    page.login.hidden = true;
    // The address keeps the broker and the topic (for a bookmark), never the login.
    const address = new URL(location.href);
    address.searchParams.set('broker', broker);
    address.searchParams.set('topic', prefix);
    history.replaceState(null, '', address);
    connect();
  });

  drawSummary();
  connect();
})();
