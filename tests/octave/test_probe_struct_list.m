% The structure instance list in Octave's MEX runtime: built one instance per
% call by several blocks over data references, searched, printed (compared
% letter for letter with the list's own links) and released together with
% the instances' data references.
function test_probe_struct_list ()
  p = @kestovar_probe;
  p ('block', 'a');
  p ('block', 'b');
  long = ['y' repmat('9', 1, 89)];
  names = {'x1', 3; 'x2', 2; 'x3', 3; 'y1', 1; 'z1', 3; 'w1', 2; long, 2; 'other', 1};
  for k = 1:rows (names)
    p ('create_data_ref', 'a', names{k, 1}, {k * ones(1, k)}, names{k, 2}, 0, 0);
  end

  % No list yet: search and release are silent, the print has two lines.
  printed = evalc ("found = p ('find_struct_declaration', 'b', 'Engine'); p ('free_struct_list', 'b');");
  probe_expect ({found, printed}, {[], ''}, 'no list: search and release');
  probe_expect (evalc ("p ('print_struct_list', 'a');"), print_text ([]), 'no list: print');

  % One instance per call.
  first = p ('add_struct_instance', 'a', 'Engine', 'sensors', 'x1', 'x1');
  probe_expect ([first.index, first.prev, first.next], [0 0 0], 'first instance');
  probe_expect (p ('find', 'b', 'structs', 'structList') != 0, true, 'list registered');
  printed = evalc ("second = p ('add_struct_instance', 'b', 'Engine', 'sensors', 'x2', 'x2');");
  probe_expect (printed, sprintf("WARNING : Storage Type (2) does not match other instances of the same structure (3).  Data Store will be set to 3\n"), ...
                'storage class warning');
  probe_expect ([second.index, second.prev], [1, first.address], 'second instance');
  probe_expect (p ('get_data_ref', 'b', 'x2').storageClass, 3, 'data reference brought to the container''s class');
  again = p ('add_struct_instance', 'b', 'Engine', 'sensors', 'x1', 'other');
  probe_expect ([again.address, again.data], [first.address, p('get_data_ref', 'a', 'x1').address], 'existing instance unchanged');
  p ('add_struct_instance', 'a', 'Engine', 'sensors', 'x3', 'x3');
  p ('add_struct_instance', 'a', 'Engine', 'actuators', 'y1', 'y1');
  p ('add_struct_instance', 'b', 'Brakes', 'sensors', 'z1', 'z1');
  p ('add_struct_instance', 'b', 'engine', 'sensors', 'w1', 'w1');
  % An instance name of 80 characters or more is refused; one of 79 is kept
  % whole, here over the record of the data reference of the long name.
  [refused, err] = p ('add_struct_instance', 'a', 'Brakes', 'pads', long, long);
  probe_expect ({refused, err}, {[], sprintf("\nStructure instance name is too long: %s\nThe maximum length is 79 characters", long)}, ...
                'long instance name refused');
  whole = p ('add_struct_instance', 'a', 'Brakes', 'pads', long(1:79), long);
  probe_expect (whole.name, long(1:79), 'instance name of 79 characters kept whole');

  % The list as it stands, many calls later.
  list = p ('struct_list', 'a');
  probe_expect ({list.hasDeclarations, {list.declarations.name}, [list.declarations.isFirst]}, ...
                {1, {'Engine', 'Brakes', 'engine'}, [1 0 0]}, 'declarations in order');
  engine = list.declarations(1);
  probe_expect ({{engine.containers.name}, [engine.containers.count], [engine.containers.storageClass]}, ...
                {{'sensors', 'actuators'}, [3 1], [3 1]}, 'Engine''s containers');
  probe_expect ({{engine.containers(1).instances.name}, [engine.containers(1).instances.index]}, ...
                {{'x1', 'x2', 'x3'}, [0 1 2]}, 'Engine sensors'' instances');
  probe_expect ([list.declarations(2).containers.count], [1 1], 'a container of the same name elsewhere is its own');

  % Search and print.
  printed = evalc ("found = p ('find_struct_declaration', 'b', 'Brakes');");
  probe_expect ({found.address, found.prev, found.next, printed}, ...
                {list.declarations(2).address, engine.address, list.declarations(3).address, sprintf("--Search SUCCESSFUL! Brakes Brakes\n\n")}, ...
                'search found');
  printed = evalc ("found = p ('find_struct_declaration', 'b', 'Gearbox');");
  probe_expect ({found, printed}, {[], sprintf("--Search Unsuccessful\n\n")}, 'search not found');
  for k = 1:3
    probe_expect (evalc ("p ('print_struct_list', 'b');"), print_text (list), sprintf ('print, call %d', k));
  end

  % Released: the list, its records and every instance's data reference.
  p ('free_struct_list', 'b');
  probe_expect (p ('find', 'a', 'structs', 'structList'), uint64 (0), 'list released');
  for k = 1:rows (names) - 2
    probe_expect (p ('find', 'a', 'data_ref', names{k, 1}), uint64 (0), ['data reference released: ' names{k, 1}]);
  end
  % The release goes by the instance's name: the record the 79-character
  % instance held belongs to the long name, which no instance bears.
  probe_expect (p ('get_data_ref', 'a', long).value, 7 * ones (1, 7), 'the long name''s data reference stays');
  probe_expect (p ('delete_data_ref', 'a', long), 1, 'released by its own name');
  probe_expect (p ('get_data_ref', 'a', 'other').value, 8 * ones (1, 8), 'a data reference outside the list stays');
  % A new list.
  p ('create_data_ref', 'a', 'x1', {1}, 1, 0, 0);
  again = p ('add_struct_instance', 'a', 'Engine', 'sensors', 'x1', 'x1');
  probe_expect ([again.index, p('struct_list', 'b').declarations.isFirst], [0 1], 'a new list');
  p ('free_struct_list', 'a');
  probe_expect (p ('delete_data_ref', 'a', 'other'), 1, 'last data reference released');
  probe_released ('structure list');
  printf ('structure list across calls: as expected\n');
end

% The print's text for the list as read through the probe ([] for none): the
% links it prints are derived from the order of the elements.
function text = print_text (list)
  text = "\n***************Printing Structure List*****************\n";
  if (! isempty (list))
    declarations = list.declarations;
    for d = 1:numel (declarations)
      declaration = declarations(d);
      containers = declaration.containers;
      text = [text sprintf("**Declaration Addr: 0x%s\n**Declaration Name: %s\n**Declaration First: 0x%s\n**Declaration Last : 0x%s\n**Declaration Next : 0x%s\n**Declaration Prev : 0x%s\n", ...
                           hex (declaration.address), declaration.name, hex (containers(1).address), hex (containers(end).address), ...
                           neighbour (declarations, d + 1), neighbour (declarations, d - 1))];
      for k = 1:numel (containers)
        container = containers(k);
        instances = container.instances;
        text = [text sprintf("****Container Addr: 0x%s\n****Container Name: %s\n****Container First: 0x%s\n****Container Last : 0x%s\n****Container Next : 0x%s\n****Container Prev : 0x%s\n", ...
                             hex (container.address), container.name, hex (instances(1).address), hex (instances(end).address), ...
                             neighbour (containers, k + 1), neighbour (containers, k - 1))];
        for i = 1:numel (instances)
          instance = instances(i);
          text = [text sprintf("******Instance Addr : 0x%s\n******Instance Name : %s\n******Instance Next : 0x%s\n******Instance Prev : 0x%s\n******Instance Data : 0x%s\n", ...
                               hex (instance.address), instance.name, neighbour (instances, i + 1), neighbour (instances, i - 1), hex (instance.data))];
        end
      end
    end
  end
  text = [text "\n***************Finished Printing of Structure List***************\n\n"];
end

function text = hex (address)
  text = dec2hex (uint64 (address));
end

function text = neighbour (elements, k)
  if (k < 1 || k > numel (elements))
    text = '0';
  else
    text = hex (elements(k).address);
  end
end
