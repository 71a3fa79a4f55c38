% Faults in Octave's MEX runtime: the manager, fault definitions and fault
% actions made in one call and found, walked and released in later calls;
% the status machine advanced one sample per call, its flags, counters and
% the manager's notification slots read after every sample.
function test_probe_faults ()
  p = @kestovar_probe;
  a = p ('block', 'a');
  p ('block', 'b');
  p ('block', 'c');

  probe_expect ({p('fault_walk', 'a'), p('find_fault_manager', 'a')}, {cell(1, 0), []}, 'no faults yet');

  % The first definition also makes the manager and claims "FaultManager".
  texts = {'Overspeed', 'Engine speed above limit', '', repmat('t', 1, 400)};
  [over, err] = p ('add_fault_definition', 'a', 'overspeed', 1, 3, 5, -7, texts, uint8([1 2 3 255]));
  probe_expect (err, '', 'first definition');
  probe_expect ({over.name, over.blockPath, over.mode, over.presentThreshold, over.windowThreshold, over.auxValue}, ...
                {'overspeed', 'model/a', 1, 3, 5, -7}, 'first definition as made');
  probe_expect ({over.texts, over.textBytes}, {{texts{1:3}, texts{4}(1:319)}, uint8([1 2 3 255])}, 'texts and bytes');
  probe_expect ([over.suspected, over.active, over.occurred, over.presentCount, over.windowCount], zeros (1, 5), ...
                'a new definition is at rest');
  manager = p ('find_fault_manager', 'b');
  probe_expect ({over.manager, manager.count, manager.first}, {manager.address, 1, over.address}, 'manager after one');
  probe_expect (p ('find', 'c', 'vardec', 'FaultManager'), a, 'FaultManager claimed by the first block');

  % A second one, from another block and without texts: claims nothing more.
  count = p ('registry').count;
  early = p ('add_fault_definition', 'b', 'misfire', 1, 3, 5, 0, {}, []);
  probe_expect ({early.texts, early.textBytes, early.manager}, {{'', '', '', ''}, uint8([0 0 0 0]), manager.address}, ...
                'second definition');
  probe_expect (p ('registry').count, count + 1, 'only its own entry added');
  manager = p ('get_fault_manager', 'c');
  probe_expect ({manager.count, manager.first}, {2, early.address}, 'manager after two');
  walked = p ('fault_walk', 'c');
  probe_expect (cellfun (@(d) d.name, walked, 'UniformOutput', false), {'misfire', 'overspeed'}, 'walk newest first');

  % A name of another letter case: the registry refuses it, nothing is made.
  [made, err] = p ('add_fault_definition', 'c', 'Misfire', 1, 1, 1, 0, {}, []);
  probe_expect ({made, err, p('get_fault_manager', 'c').count, numel(p('fault_walk', 'c'))}, ...
                {[], 'Failed to create global fault definition', 2, 2}, 'definition refused in another case');
  [made, err] = p ('add_fault_definition', 'c', 'overspeed', 1, 1, 1, 0, {}, []);
  probe_expect ({made, err}, {[], sprintf(["Attempt to create a fault using an existing name: overspeed\n" ...
                "Another block uses this name: \"model/a\"\nPlease ensure that all fault definitions use unique names.\n"])}, ...
                'existing fault name');
  [found, err] = p ('find_fault_definition', 'c', 'stall');
  probe_expect ({found, err}, {[], sprintf(["\nCannot find fault definition for: stall\n" ...
                "Please ensure that a fault defintion block exists somewhere in the model."])}, 'missing fault');
  probe_expect (p ('find_fault_definition', 'c', 'misfire').address, early.address, 'found by another block');

  % Sample by sample, one call each: TP 3, TW 5, the condition in samples 1, 3, 5.
  confirm = [1 0 1 0 1];
  counters = [1 1; 1 2; 2 3; 2 4; 0 0];
  for k = 1:5
    over = p ('fault_sample', 'c', 'overspeed', confirm(k));
    probe_expect ([over.active, over.presentCount, over.windowCount], [k == 5, counters(k, :)], sprintf ('confirming, sample %d', k));
  end
  manager = p ('find_fault_manager', 'a');
  probe_expect ([manager.lastActiveSet, manager.lastActiveCleared, manager.lastOccurredSet], [over.address, 0, 0], ...
                'confirmed: lastActiveSet');

  % The condition in sample 1 only: the window closes early, at sample 4.
  abandon = [1 0 0 0 0];
  counters = [1 1; 1 2; 1 3; 0 0; 0 0];
  for k = 1:5
    early = p ('fault_sample', 'b', 'misfire', abandon(k));
    probe_expect ([early.active, early.presentCount, early.windowCount], [0, counters(k, :)], sprintf ('abandoning, sample %d', k));
  end

  % The active fault clears after five clean samples; one with the condition restarts the count.
  clean = [0 0 1 0 0 0 0 0];
  windows = [1 2 0 1 2 3 4 0];
  for k = 1:numel (clean)
    over = p ('fault_sample', 'a', 'overspeed', clean(k));
    probe_expect ([over.active, over.occurred, over.windowCount], [k < numel(clean), k == numel(clean), windows(k)], ...
                  sprintf ('clearing, sample %d', k));
  end
  manager = p ('find_fault_manager', 'a');
  probe_expect ([manager.lastActiveCleared, manager.lastOccurredSet, manager.lastSuspectedCleared, manager.lastSuspectedSet], ...
                [over.address, over.address, 0, 0], 'cleared: lastActiveCleared and lastOccurredSet');

  % Latching (mode 258 counts as 2): once active it stays, occurred is never set.
  p ('set_fault_mode', 'b', 'misfire', 258);
  for k = 1:3
    early = p ('fault_sample', 'b', 'misfire', 1);
  end
  probe_expect ([early.active, p('find_fault_manager', 'b').lastActiveSet], [1, early.address], 'latched active');
  for k = 1:10
    early = p ('fault_sample', 'b', 'misfire', 0);
  end
  probe_expect ([early.active, early.occurred, early.windowCount], [1 0 0], 'still latched after clean samples');
  % Disabled (mode 256, low byte 0): everything cleared, two slots written.
  p ('set_suspected', 'a', 'misfire', 1);
  p ('set_fault_mode', 'a', 'misfire', 256);
  early = p ('update_fault_status', 'a', 'misfire');
  probe_expect ([early.suspected, early.active, early.occurred, early.presentCount, early.windowCount], zeros (1, 5), 'disabled');
  manager = p ('find_fault_manager', 'a');
  probe_expect ([manager.lastSuspectedCleared, manager.lastActiveCleared], [early.address, early.address], 'disabled: slots');
  probe_expect (p ('fault', 'a', 'overspeed').occurred, 1, 'the other fault keeps its state');

  check_fault_actions (p, a);

  % Removing one definition releases the manager and "FaultManager" too.
  probe_expect (p ('remove_fault_definition', 'b', 'overspeed'), 1, 'first removal');
  probe_expect ({p('find_fault_manager', 'a'), p('find', 'a', 'vardec', 'FaultManager'), p('fault_walk', 'a')}, ...
                {[], uint64(0), cell(1, 0)}, 'manager released with the first removal');
  probe_expect (p ('remove_fault_definition', 'c', 'misfire'), 0, 'second removal: no manager left');

  % A new model of faults: the manager comes back, and a held "FaultManager" is reported.
  probe_expect (p ('add_vardec', 'c', 'FaultManager'), 0, 'FaultManager held by another block');
  [stall, err] = p ('add_fault_definition', 'b', 'stall', 1, 1, 1, 0, {}, []);
  probe_expect (err, sprintf("\nVarDec name not unique: FaultManager\nAnother block uses this name: \"model/c\""), ...
                'manager made, its VarDec name held');
  probe_expect (stall.manager, p ('find_fault_manager', 'a').address, 'new manager');
  stall = p ('fault_sample', 'a', 'stall', 1);
  probe_expect ([stall.active, p('find_fault_manager', 'a').lastActiveSet], [1, stall.address], 'TP 1 confirms at once');
  probe_expect (p ('remove_fault_definition', 'a', 'stall'), 1, 'removal releases the held name');
  probe_expect (p ('find', 'a', 'vardec', 'FaultManager'), uint64 (0), 'FaultManager released');

  % The manager alone.
  manager = p ('get_fault_manager', 'b');
  probe_expect ([p('find_fault_manager', 'c').address, p('find', 'c', 'vardec', 'FaultManager')], ...
                [manager.address, p('address', 'b')], 'manager alone');
  probe_expect ([p('remove_fault_manager', 'a'), p('remove_fault_manager', 'a')], [1 0], 'manager removed');
  probe_released ('faults');
  printf ('faults, fault actions and the status machine across calls: as expected\n');
end

function check_fault_actions (p, a)
  p ('add_fault_action', 'a', 'shutdown');
  for k = 1:5
    probe_expect (p ('fault_action_path', 'c', 'shutdown'), 'model/a', sprintf ('action path, call %d', k));
  end
  probe_expect (p ('user_data', 'a'), p ('find', 'b', 'fault_action', 'shutdown'), 'path copy in the block''s userData');
  [nothing, err] = p ('add_fault_action', 'b', 'shutdown');
  probe_expect (err, sprintf(["Attempt to create a fault action using an existing name: shutdown\n" ...
                "Another block uses this name: \"model/a\"\nPlease ensure that all fault actions use unique names."]), ...
                'existing action');
  probe_expect (p ('user_data', 'b'), uint64 (0), 'refused block''s userData unchanged');
  % Refused by the registry in another letter case: the copy goes, userData stays.
  [nothing, err] = p ('add_fault_action', 'b', 'Shutdown');
  probe_expect ({err, p('user_data', 'b')}, {'Failed to create global fault action', uint64(0)}, 'action refused in another case');
  % Removed in another letter case: nothing is removed.
  [removed, err] = p ('remove_fault_action', 'c', 'SHUTDOWN');
  probe_expect ({removed, err, p('fault_action_path', 'c', 'shutdown')}, ...
                {0, sprintf("\nReference to names: 'SHUTDOWN' and 'shutdown',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique."), 'model/a'}, ...
                'removal in another case');
  probe_expect ([p('remove_fault_action', 'c', 'shutdown'), p('remove_fault_action', 'c', 'shutdown')], [1 0], 'action removed');
  p ('add_fault_action', 'b', 'shutdown');
  probe_expect (p ('fault_action_path', 'a', 'shutdown'), 'model/b', 'action made again by another block');
  probe_expect (p ('remove_fault_action', 'b', 'shutdown'), 1, 'removed again');
end
