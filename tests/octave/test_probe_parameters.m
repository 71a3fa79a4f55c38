% Parameter helpers and record writers in Octave's MEX runtime: string
% parameters read from Octave's own (8-bit) character arrays given as the
% block's dialog parameters, access levels, table checks, list counts; the
% record writers through the probe's writer services, and a block warning
% through Octave's warning machinery.
function test_probe_parameters ()
  p = @kestovar_probe;
  p ('block', 'a');
  p ('block', 'pct', 'model/100% gain');
  check_string_parameters (p);
  check_levels_tables_and_lists (p);
  check_writers (p);
  probe_released ('parameters');
  printf ('parameter helpers and record writers: as expected\n');
end

function check_string_parameters (p)
  utf8 = 'héllo';  % Octave keeps the text as its UTF-8 bytes
  high = char (200:205);
  cases = {
    % parameters, index, text
    {'hello'}, 0, 'hello'
    {['abc'; 'def']}, 0, 'abc'
    {char('ab', 'cde')}, 0, 'ab '
    {7, 'second'}, 1, 'second'
    {utf8}, 0, utf8
    {high}, 0, high
    {[high; 'abcdef']}, 0, high
    {['ab' char(0) 'cd']}, 0, 'ab'
    {['abc'; 'def'; 'ghi']}, 0, ''
    {cat(3, 'abc', 'def')}, 0, ''
    {''}, 0, ''
    {42}, 0, ''
    {{'abc'}}, 0, ''
    {'abc'}, 1, ''
    {'abc'}, -1, ''
    {}, 0, ''
    {sparse([97 98 99; 100 101 102])}, 0, ''
    {sparse(true(2, 2))}, 0, ''
  };
  for k = 1:rows (cases)
    [params, index, expected] = cases{k, :};
    [text, err] = p ('get_string_parameter', 'a', index, params{:});
    probe_expect ({double(text), err}, {double(expected), ''}, sprintf ('string parameter case %d', k));
  end
  % The text is the call's own: each call gets a fresh one.
  for k = 1:20
    name = sprintf ('param%d', k);
    probe_expect (p ('get_string_parameter', 'a', 0, [name; name]), name, sprintf ('string parameter, call %d', k));
  end
end

function check_levels_tables_and_lists (p)
  levels = {3, 5, 1; 5, 3, 0; 5, 0, 1; 0, 0, 1; 0x105, 0x104, 0; 255, 254, 0; 0x1FF, 0x200, 1};
  for k = 1:rows (levels)
    [read, write, result] = levels{k, :};
    message = '';
    if (result == 0)
      message = sprintf ("\nRead Level (%d) must be <= Write Level (%d) for proper access.", mod (read, 256), mod (write, 256));
    end
    [r, err] = p ('check_access_levels', 'a', read, write);
    probe_expect ({r, err}, {result, message}, sprintf ('access levels case %d', k));
  end

  m1 = sprintf ("\nTable data must be a 1-D numeric vector with at least 2 values\n");
  over1 = sprintf ("\nTables with more than 128 indices are not supported\n");
  tables = {ones(1, 2), ''; ones(2, 1), ''; ones(1, 128), ''; ones(128, 1), ''; int8([1 2 3]), ''; ...
            1, m1; [], m1; ones(3, 4), m1; ones(1, 129), over1; ones(129, 1), over1; 'abc', m1; true(1, 3), m1; ...
            ones(1, 1, 3), m1; {1, 2}, m1; ...
            sparse([1 0 3]), m1; sparse(ones(4, 1)), m1; sparse(1, 2), m1; sparse(1, 200), m1; sparse(true(1, 3)), m1};
  for k = 1:rows (tables)
    [r, err] = p ('check_table_1d', 'a', tables{k, 1});
    probe_expect ({r, err}, {isempty(tables{k, 2}), tables{k, 2}}, sprintf ('1-D table case %d', k));
  end
  m2 = sprintf ("\nTable data must be a 2-D numeric matrix with at least 2 rows and 2 columns\n");
  over2 = sprintf ("\nTables with more than 128 rows or columns are not supported\n");
  tables = {ones(2), ''; ones(128), ''; single(ones(3, 4)), ''; ones(1, 5), m2; ones(2, 2, 2), m2; 'ab', m2; ...
            ones(129, 2), over2; ones(2, 129), over2; [], m2; ...
            sparse(ones(2)), m2; sparse(3, 3), m2; sparse(200, 200), m2; sparse(logical(eye(2))), m2};
  for k = 1:rows (tables)
    [r, err] = p ('check_table_2d', 'a', tables{k, 1});
    probe_expect ({r, err}, {isempty(tables{k, 2}), tables{k, 2}}, sprintf ('2-D table case %d', k));
  end

  lists = {[], 0; '', 0; 'a', 1; 'a,b', 2; 'a,', 2; ',,', 3; ' , ', 2};
  for k = 1:rows (lists)
    probe_expect (p ('count_list_items', lists{k, 1}), lists{k, 2}, sprintf ('list case %d', k));
  end
end

function check_writers (p)
  p ('rtw_entries');  % start with an empty record
  probe_expect (p ('rtw_text', 'a', 'Block {'), 1, 'text written');
  probe_expect (p ('rtw_number', 'a', 'Gain', 2.5), 1, 'number written');
  probe_expect (p ('rtw_vector', 'a', 'Table', [1 2 3]), 1, 'vector written');
  probe_expect (p ('rtw_param_settings', 'a', 'P1', 7), 1, 'parameter settings written');
  probe_expect (p ('rtw_entries'), {'text Block {', 'name-value 3 Gain type 0 counts 1 1 2.5', ...
                                    'name-value 4 Table type 0 counts 3 1 1 2 3', 'text SFcnParamSettings {', ...
                                    'name-value 3 P1 type 0 counts 1 1 7', 'text }'}, 'entries as the host received them');
  probe_expect (p ('rtw_split_vector', 'a', 'Poles', [1 2], [-3 4]), 1, 'complex split vector written');
  probe_expect (p ('rtw_split_vector', 'a', 'Zeros', [5 6 7], []), 1, 'real split vector written');
  probe_expect (p ('rtw_parameters', 'a', 'Coefficients', 'coeffs', [0.5 0.25]), 1, 'parameter written');
  probe_expect (p ('rtw_entries'), {sprintf('name-value 9 Poles type %d counts 2 1 re 1 2 im -3 4', 0x10000), ...
                                    'name-value 9 Zeros type 0 counts 3 1 re 5 6 7', ...
                                    'parameter 4 Coefficients coeffs type 0 size 2 1 0.5 0.25'}, 'split vectors and parameters');
  [r, err] = p ('rtw_split_vector', 'a', 'Poles', [], []);
  probe_expect ({r, err, p('rtw_entries')}, {1, '', {'name-value 9 Poles type 0 counts 0 1 re'}}, 'empty split vector');
  [r, err] = p ('rtw_number', 'a', '', 1);
  probe_expect ({r, err, p('rtw_entries')}, {0, 'Invalid name passed to ssWriteRTWNameValuePair', cell(1, 0)}, 'refused name');

  p ('set_size_word', 'a', 9, 5);  % numRWork
  probe_expect (p ('rtw_work_vect', 'a', 'RWork', {'x', 'y'}, [2 3]), 1, 'work vector layout');
  probe_expect (p ('rtw_entries'), {'name-value 6 NumRWorkDefines type 6 counts 1 1 = 2', ...
                                    'text RWorkDefine {', 'name-value 1 Name type 0 counts 1 1 = x', ...
                                    'name-value 6 Width type 6 counts 1 1 = 2', 'name-value 6 StartIndex type 6 counts 1 1 = 0', 'text }', ...
                                    'text RWorkDefine {', 'name-value 1 Name type 0 counts 1 1 = y', ...
                                    'name-value 6 Width type 6 counts 1 1 = 3', 'name-value 6 StartIndex type 6 counts 1 1 = 2', 'text }'}, ...
                'work vector entries');
  % The count message lives in the plug-in's own area, past the call.
  [r, err] = p ('rtw_work_vect', 'a', 'RWork', {'x', 'y'}, [2 2]);
  probe_expect ({r, err}, {0, ['Error in ssWriteRTWWorkVect.  The total number of RWorkDefines written to the .rtw file (= 4), ' ...
                               'should be equal to number of RWork (= 5), registered in mdlInitializeSizes']}, 'work vector count');
  [r, err] = p ('rtw_work_vect', 'a', 'XWork', {'x'}, 1);
  probe_expect ({r, err}, {0, 'Invalid work vector name (vectName) passed to ssWriteRTWWorkVect (must be RWork, IWork, or PWork'}, ...
                'work vector kind');
  [r, err] = p ('rtw_work_vect', 'a', 'IWork', {}, []);
  probe_expect ({r, err}, {0, 'nNames argument to ssWriteRTWWorkVect must be greater than 0'}, 'work vector without names');
  p ('rtw_entries');

  % Warnings go through Octave's own warning machinery, the path as text.
  for block = {{'a', 'model/a'}, {'pct', 'model/100% gain'}}
    [name, path] = block{1}{:};
    lastwarn ('');
    printed = evalc ("p ('block_warning', name, 'Check the %s gain');");
    expected = sprintf ("block '%s': Check the %%s gain", path);
    probe_expect (lastwarn (), expected, ['warning of ' name]);
    probe_expect (! isempty (strfind (printed, expected)), true, ['warning shown for ' name]);
  end

  ids = {1, 0; single(1), 1; int8(1), 2; uint8(1), 3; int16(1), 4; uint16(1), 5; int32(1), 6; uint32(1), 7; ...
         true, -10; 'c', -10; int64(1), -10; sparse([0 1]), 0; sparse(2, 2), 0; sparse(true), -10};
  for k = 1:rows (ids)
    probe_expect (p ('data_type_id_of', ids{k, 1}), ids{k, 2}, sprintf ('writer''s type id of %s', class (ids{k, 1})));
  end
end
