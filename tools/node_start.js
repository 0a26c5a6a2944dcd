// SPDX-License-Identifier: MIT
// Put in front of the Node programs' runtime. Its random device asks whether the engine has a
// crypto object, and Node makes that object on first touch, which costs every start a millisecond
// and a half; this one reaches Node's random bytes only when one is drawn.
var crypto = {getRandomValues: (bytes) => require("crypto").randomFillSync(bytes)};
