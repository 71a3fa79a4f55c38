% probe_hex (address): an address from kestovar_probe (uint64) as lower-case
% hexadecimal without prefix, as the library's dumps print a pointer.
function text = probe_hex (address)
  text = lower (dec2hex (uint64 (address)));
end
