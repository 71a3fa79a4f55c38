% Data references in Octave's MEX runtime: values of every kind of array are
% attached in one call and read back intact (class, size and data) many calls
% later, after the caller's own arrays are changed and cleared; values are
% replaced and detached by other blocks; names are released and used again.
% Also the storage, shape keyword and array shape classifiers.
function test_probe_data_refs ()
  p = @kestovar_probe;
  owner = p ('block', 'owner');
  p ('block', 'other');

  % One data reference per kind of value, each created in its own call from
  % an array that the caller then changes and clears.
  values = {
    'cube', int16(reshape(-11:12, 2, 3, 4))
    'flags', logical([1 0 1; 0 1 1])
    'label', 'Kestovar'
    'label2', ['ab'; 'cd']
    'wave', complex([1.5 -2.25 3], [0 4 -0.5])
    'gain', single(pi)
    'none', zeros(0, 3, 'uint8')
    'bits', uint32([0 1 4294967295])
    'table', {1, 'two'; int8(3), {4}}
    'setting', struct('name', {'a', 'b'}, 'value', {1, [2 3]})
  };
  for k = 1:rows (values)
    [name, value] = values{k, :};
    callers_copy = value;
    [record, err] = p ('create_data_ref', 'owner', name, {callers_copy}, 1 + mod (k, 3), k, -k);
    probe_expect (err, '', ['create ' name]);
    probe_expect ([record.storageClass, record.aux1, record.aux2, record.hasValue], [1 + mod(k, 3), k, -k, true], ...
                  ['record of ' name]);
    probe_expect (record.owner, owner, ['owner of ' name]);
    if (! isempty (callers_copy))
      callers_copy(1) = [];
    end
    clear callers_copy
  end

  % The same kinds handed over as Octave passes them, not taken out of a cell:
  % the copy must not share the caller's data, which changes and is cleared.
  direct = {
    'cube_d', int16(reshape(-11:12, 2, 3, 4))
    'range_d', 1:0.5:3
    'text_d', ['abc'; 'def']
    'table_d', {1, 'two'; int8(3), {4}}
    'setting_d', struct('name', {'a', 'b'}, 'value', {1, [2 3]})
  };
  for k = 1:rows (direct)
    [name, value] = direct{k, :};
    callers_copy = value;
    record = p ('create_data_ref', 'owner', name, callers_copy, 1, 0, 0);
    check_value (record.value, value, ['direct ' name]);
    callers_copy(end) = [];
    clear callers_copy
  end
  values = [values; direct];

  % Busy calls in between: the runtime reuses what each call released.
  for k = 1:40
    p ('add_vardec', 'other', sprintf ('busy%d', k));
    p ('message', repmat ('x', 1, 100 + k));
  end
  for k = 1:40
    p ('remove_vardec', 'owner', sprintf ('busy%d', k));
  end

  % Every value intact, read by another block.
  for k = 1:rows (values)
    [name, value] = values{k, :};
    record = p ('get_data_ref', 'other', name);
    check_value (record.value, value, name);
  end

  % A block replaces another block's value: a new copy, the old one gone.
  before = p ('get_data_ref', 'owner', 'cube');
  replacement = magic (4);
  after = p ('set_data_ref_value', 'other', 'cube', {replacement});
  probe_expect (after.address, before.address, 'replacing keeps the record');
  check_value (after.value, magic (4), 'replaced cube');
  replacement(:) = 0;
  clear replacement
  for k = 1:10
    check_value (p ('get_data_ref', 'owner', 'cube').value, magic (4), sprintf ('replaced cube, call %d', k));
  end
  % Detached: the record is still returned, without a value.
  [record, err] = p ('set_data_ref_value', 'owner', 'gain', {});
  probe_expect ({record.hasValue, record.valueAddress, err}, {false, uint64(0), ''}, 'value detached');
  probe_expect (p ('get_data_ref', 'other', 'gain').hasValue, false, 'value detached, later call');
  % And attached again.
  check_value (p ('set_data_ref_value', 'owner', 'gain', {int8([-128 127])}).value, int8([-128 127]), 'attached again');

  check_failures (p);
  check_classifiers (p);

  % Released in later calls, by either block; a released name can be created again.
  for k = 1:rows (values)
    block = {'owner', 'other'}{1 + mod(k, 2)};
    probe_expect (p ('delete_data_ref', block, values{k, 1}), 1, ['delete ' values{k, 1}]);
  end
  [record, err] = p ('get_data_ref', 'owner', 'cube');
  probe_expect ({record, err}, {[], sprintf("\nCannot find data definition by name: 'cube'")}, 'get after delete');
  probe_expect (p ('delete_data_ref', 'owner', 'cube'), 0, 'second delete');
  record = p ('create_data_ref', 'other', 'cube', {1:3}, 2, 0, 0);
  probe_expect ({record.ownerPath, record.value}, {'model/other', 1:3}, 'created again');
  probe_expect (p ('delete_data_ref', 'owner', 'cube'), 1, 'delete again');
  probe_released ('data references');
  printf ('data references and their values across calls: as expected\n');
end

function check_value (actual, expected, what)
  probe_expect (class (actual), class (expected), [what ': class']);
  probe_expect (size (actual), size (expected), [what ': size']);
  probe_expect (isreal (actual), isreal (expected), [what ': complexity']);
  probe_expect (actual, expected, [what ': data']);
end

function check_failures (p)
  % Storage class outside 1 to 3: printed, reported, nothing registered.
  for storage = [0 4]
    printed = evalc ("[record, err] = p ('create_data_ref', 'owner', 'bad', {1}, storage, 0, 0);");
    probe_expect ({record, err, printed}, {[], 'Bad storage class', sprintf("\nBad storage class: %d\n", storage)}, ...
                  sprintf ('storage class %d', storage));
    probe_expect (p ('find', 'owner', 'data_ref', 'bad'), uint64 (0), 'nothing registered');
  end
  % A second creation of a name quotes the first creator.
  [record, err] = p ('create_data_ref', 'other', 'wave', {[]}, 1, 0, 0);
  probe_expect ({record, err}, {[], sprintf(["\nAttempt to create a data reference using an existing name: wave\n" ...
                "Another block uses this name: \"model/owner\"\nPlease ensure that all data reference definitions use unique names."])}, ...
                'existing name');
  probe_expect (p ('get_data_ref', 'owner', 'wave').value, complex ([1.5 -2.25 3], [0 4 -0.5]), 'existing value kept');
  % Names that are not identifiers, not registered, or differ only by case.
  [record, err] = p ('create_data_ref', 'owner', '1st', {}, 1, 0, 0);
  probe_expect (record, [], 'create with a malformed name');
  probe_expect (strncmp (err, "\nName must be a valid C identifier: '1st'", 41), true, 'create with a malformed name: message');
  [record, err] = p ('set_data_ref_value', 'owner', 'missing', {1});
  probe_expect ({record, err}, {[], sprintf("\nAttempt to add data to a data reference using name that does not exist: missing\n")}, ...
                'set value of a missing name');
  [record, err] = p ('get_data_ref', 'owner', 'WAVE');
  probe_expect ({record, err}, {[], sprintf("\nCannot find data definition by name: 'WAVE'")}, 'get in another case');
  [removed, err] = p ('delete_data_ref', 'owner', 'WAVE');
  probe_expect ({removed, err}, {0, sprintf("\nReference to names: 'WAVE' and 'wave',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.")}, ...
                'delete in another case');
  probe_expect ([p('delete_data_ref', 'owner', []), p('delete_data_ref', 'owner', 'a-b')], [0 0], 'delete of null and malformed names');
  % A data reference without a value.
  record = p ('create_data_ref', 'owner', 'empty', {}, 3, 5, 6);
  probe_expect ({record.hasValue, record.storageClass, record.aux1, record.aux2}, {false, 3, 5, 6}, 'created without a value');
  probe_expect (p ('delete_data_ref', 'other', 'empty'), 1, 'deleted without a value');
end

function check_classifiers (p)
  storage = {'Constant', 1; 'Volatile', 2; 'NonVolatile', 3; 'volatile', 0; 'Const', 0; '', 0; [], 0};
  for k = 1:rows (storage)
    probe_expect (p ('storage_class', storage{k, 1}), storage{k, 2}, sprintf ('storage class of case %d', k));
  end
  shapes = {'scalar', 1; 'vector', 2; 'matrix', 3; 'Scalar', 0; 'MATRIX', 0; '', 0; [], 0};
  for k = 1:rows (shapes)
    probe_expect (p ('shape_class', shapes{k, 1}), shapes{k, 2}, sprintf ('shape keyword of case %d', k));
  end
  arrays = {7, 1; 'x', 1; {1}, 1; 1:5, 2; (1:5)', 2; zeros(3, 4), 3; [], 3; zeros(1, 0), 2; ...
            zeros(1, 1, 3), 2; zeros(2, 3, 4), 3; 'abc', 2; true(2), 3; ...
            sparse(7), 1; sparse(0), 1; sparse([0 0 5]), 2; sparse(3, 4), 3; sparse(true(2)), 3};
  for k = 1:rows (arrays)
    probe_expect (p ('shape_class_of', arrays{k, 1}), arrays{k, 2}, sprintf ('shape class of array case %d', k));
  end
  probe_expect (p ('shape_class_names'), {'Undefined', 'Scalar', 'Vector', 'Matrix'}, 'shape class names');
end
