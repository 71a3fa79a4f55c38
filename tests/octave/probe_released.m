% probe_released (what): the end of a model's life. Everything the script
% made has been released: the registry is gone from the root (the last
% removal released it); then the probe's own records are dropped and a fresh
% model begins.
function probe_released (what)
  registry = kestovar_probe ('registry');
  if (registry.present)
    kestovar_probe ('dump', 'root');
    error ('%s: the registry still holds %d entries', what, registry.count);
  end
  probe_expect (registry.address, uint64 (0), [what ': root userData']);
  kestovar_probe ('reset');
end
